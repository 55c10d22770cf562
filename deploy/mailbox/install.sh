#!/bin/sh
# Installs Torvel as a PG program of the packet mailbox, as root, from a
# build tree (or the package's /usr/lib/torvel/torvel):
#   deploy/mailbox/install.sh PROGRAM MAILBOX-USER
# The mailbox passes the typed words through "sh -c" unquoted, so it must run
# as an unprivileged user: MAILBOX-USER is the one it runs as.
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
setting() {
  sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*//p" "$conf" | tail -n 1
}
pg=$(setting pg)
pg=${pg:-/usr/lib/x86_64-linux-gnu/fbb/pg}
config=$(setting config)
config=${config:-/etc/ax25/fbb}
langue=$config/langue.sys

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
install -m 755 "$program" "$dest$lib/torvel"
install -m 644 "$here/HOST.CFG" "$dest$lib/"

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
  # The greeting names the user by the first name the mailbox keeps ($I).
  sed 's/^Welcome \$U to the callbook of \$c\.$/Welcome $I ($U) to the callbook of $c./;
       s/^Willkommen \$U im Callbook von \$c\.$/Willkommen $I ($U) im Callbook von $c./;
       s/^Bienvenue \$U sur le callbook de \$c\.$/Bienvenue $I ($U) sur le callbook de $c./' \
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
echo "Catalogues in the order of $langue:" $languages
echo "Installed: $pg/torvel -> $lib/torvel; now run:" \
     "torvel-check --user $user --mailbox $config $pg/torvel"
