#!/bin/sh
# Installs Torvel as a PG program of the packet mailbox, as root, from a
# build tree (or the package's /usr/lib/torvel/torvel):
#   deploy/mailbox/install.sh PROGRAM MAILBOX-USER
# The mailbox passes the typed words through "sh -c" unquoted, so it must run
# as an unprivileged user: MAILBOX-USER is the one it runs as.
set -eu
program=$1 user=$2
here=$(dirname "$0")
lib=/opt/torvel-mailbox
pg=$(sed -n 's/^[[:space:]]*pg[[:space:]]*=[[:space:]]*//p' /etc/ax25/fbb/fbb.conf | tail -n 1)
pg=${pg:-/usr/lib/x86_64-linux-gnu/fbb/pg}
install -d -m 755 "$lib" /var/lib/torvel-mailbox
install -d -m 700 -o "$user" /var/lib/torvel-mailbox/dialogue
install -m 755 "$program" "$lib/torvel"
install -m 644 "$here/torvel.CFG" "$here/HOST.CFG" "$lib/"
for language in english german; do
  # The sample catalogue: in the source tree, or where the package puts it.
  catalogue=$here/../../sample/$language.txt
  [ -f "$catalogue" ] || catalogue=$here/../../sample/msg/$language.txt
  # The greeting names the user by the first name the mailbox keeps ($I).
  sed 's/^Welcome \$U to the callbook of \$c\.$/Welcome $I ($U) to the callbook of $c./;
       s/^Willkommen \$U im Callbook von \$c\.$/Willkommen $I ($U) im Callbook von $c./' \
    "$catalogue" > "$lib/$language.txt"
done
ln -sf "$lib/torvel" "$pg/torvel"
echo "Installed: $pg/torvel -> $lib/torvel; now run: torvel-check --user $user $pg/torvel"
