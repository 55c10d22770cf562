/* Stands in for libax25's port loader where the kernel has no AX.25: the
   node then believes it has a port and serves its telnet users. Preloaded
   into the node alone (its external commands get an empty environment). */
int ax25_config_load_ports(void);
int ax25_config_load_ports(void) { return 1; }
