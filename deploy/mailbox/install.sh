#!/bin/sh
# Installs Torvel as a PG program of the packet mailbox, as root, from an
# installed program (cmake --install's /usr/local/bin/torvel, or the
# package's /usr/lib/torvel/torvel):
#   share/torvel/deploy/mailbox/install.sh PROGRAM MAILBOX-USER
# The mailbox passes the typed words through "sh -c" unquoted, so it must run
# as an unprivileged user: MAILBOX-USER is the one it runs as.
# HOST.CFG takes the mailbox's call (line 4), data folder (line 5) and city
# (line 12) from its fbb.conf; the sysop's log goes to /var/log/torvel-mailbox/,
# which the mailbox's user may write.
# The catalogues follow the mailbox's own language list (langue.sys in its
# configuration folder): its user file keeps a user's language as the place
# in that list, and Torvel takes the same number as the place in its own.
# FBB_CONF names another fbb.conf; DESTDIR, a staging root for what is written.
set -eu
program=$1 user=$2
here=$(dirname "$0")
lib=/opt/torvel-mailbox
conf=${FBB_CONF:-/etc/ax25/fbb/fbb.conf}
dest=${DESTDIR:-}
if [ ! -f "$conf" ]; then
  echo "install.sh: no mailbox configuration $conf (FBB_CONF names another)" >&2
  exit 1
fi
if ! id -u "$user" >/dev/null 2>&1; then
  echo "install.sh: there is no user $user to run the mailbox as" >&2
  exit 1
fi
setting() {
  sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*//p" "$conf" | tail -n 1 |
    sed 's/[[:space:]]*$//'
}
pg=$(setting pg)
pg=${pg:-/usr/lib/x86_64-linux-gnu/fbb/pg}
config=$(setting config)
config=${config:-/etc/ax25/fbb}
langue=$config/langue.sys
# The node's call without its hierarchy or SSID: Q9BBS.TEST names Q9BBS.
call=$(setting callsign | sed 's/[.-].*//' | tr '[:lower:]' '[:upper:]')
data=$(setting data)
data=${data:-/var/ax25/fbb}
city=$(setting city)
if [ -z "$call" ]; then
  echo "install.sh: $conf names no callsign" >&2
  exit 1
fi

# The names of langue.sys: "#" lines are comments, the first other line
# begins with their number, and the names follow one a line.
languages=$(awk '/^[[:space:]]*#/ || NF == 0 { next }
                 count == "" { count = $1 + 0; next }
                 named < count { print $1; named++ }' "$langue")
if [ -z "$languages" ]; then
  echo "install.sh: $langue names no languages" >&2
  exit 1
fi

# The sample catalogue NAME.txt: in the source tree, or where the package puts it.
catalogue_of() {
  for candidate in "$here/../../sample/$1.txt" "$here/../../sample/msg/$1.txt"; do
    if [ -f "$candidate" ]; then
      echo "$candidate"
      return
    fi
  done
}

install -d -m 755 "$dest$lib" "$dest/var/lib/torvel-mailbox"
install -d -m 700 -o "$user" "$dest/var/lib/torvel-mailbox/dialogue"
install -d -m 750 -o "$user" "$dest/var/log/torvel-mailbox"
install -m 755 "$program" "$dest$lib/torvel"

# HOST.CFG with the mailbox's own values on its counted lines ("#" lines
# are not counted): 4 the call ($c), 5 the data folder, 11 and 12 ($V, $O).
awk -v call="$call" -v data="${data%/}/" -v city="$city" '
  /^#/ { print; next }
  { n++ }
  n == 4 { print call; next }
  n == 5 { print data; next }
  n == 11 { print call " packet mailbox"; next }
  n == 12 && city != "" { print city; next }
  { print }' "$here/HOST.CFG" > "$dest$lib/HOST.CFG"
chmod 644 "$dest$lib/HOST.CFG"

list=
first=
for language in $languages; do
  name=$(echo "$language" | tr '[:upper:]' '[:lower:]')
  # The mailbox's own spellings of the languages Torvel has catalogues for.
  case $name in
    francais) shipped=french ;;
    deutsch) shipped=german ;;
    *) shipped=$name ;;
  esac
  source=$(catalogue_of "$shipped")
  if [ -n "$source" ]; then
    target=$shipped.txt
  else
    # No catalogue of Torvel's: language 0's serves, under the language's name.
    if [ -z "$first" ]; then
      shipped=english
      source=$(catalogue_of english)
      echo "install.sh: Torvel has no catalogue for $language; its users get English"
    else
      source=$first
      echo "install.sh: Torvel has no catalogue for $language; its users get language 0's" \
           "($(basename "$first"))"
    fi
    target=$name.txt
  fi
  [ -n "$first" ] || first=$source
  # The greeting adds the first name the mailbox keeps ($I) at the end of its
  # line, where a guest's, which is empty, leaves nothing amiss.
  sed 's/^Welcome \$U to the callbook of \$c\.$/Welcome to the callbook of $c, $U $I/;
       s/^Willkommen \$U im Callbook von \$c\.$/Willkommen im Callbook von $c, $U $I/;
       s/^Bienvenue \$U sur le callbook de \$c\.$/Bienvenue sur le callbook de $c, $U $I/' \
    "$source" > "$dest$lib/$target"
  chmod 644 "$dest$lib/$target"
  list="$list$lib/$target
"
done

# torvel.CFG with the catalogue list in the mailbox's order, in place of the
# example's lines.
catalogues=$list awk -v lib="$lib/" '
  index($0, lib) == 1 && /\.txt$/ { if (!done) printf "%s", ENVIRON["catalogues"]; done = 1; next }
  { print }' "$here/torvel.CFG" > "$dest$lib/torvel.CFG"
chmod 644 "$dest$lib/torvel.CFG"
if [ -n "$dest" ]; then install -d -m 755 "$dest$pg"; fi
ln -sf "$lib/torvel" "$dest$pg/torvel"
echo "HOST.CFG: the mailbox $call, its data in ${data%/}/"
echo "Catalogues in the order of $langue:" $languages
echo "Installed: $pg/torvel -> $lib/torvel; now run:" \
     "torvel-check --user $user --mailbox $config $pg/torvel"
