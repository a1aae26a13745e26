#!/bin/sh
# Registers Narvo's SOAP client ProgID ("MSSOAP.SOAPClient") in the registry store of the user
# who runs this script, so that programs testing for the SOAP toolkit find it installed. Safe to
# run again: a key that is already there is left alone.
#
# The store is the folder named by NARVO_REGISTRY_DIR, else $XDG_CONFIG_HOME/narvo/registry,
# else ~/.config/narvo/registry; the key goes into its classes-root file HKCR.reg.
set -eu

PROGID="MSSOAP.SOAPClient"
DESCRIPTION="Narvo Toolkit SOAP client"

if [ -n "${NARVO_REGISTRY_DIR:-}" ]; then
  store="$NARVO_REGISTRY_DIR"
elif [ -n "${XDG_CONFIG_HOME:-}" ]; then
  store="$XDG_CONFIG_HOME/narvo/registry"
else
  store="${HOME:?HOME is not set}/.config/narvo/registry"
fi
hive="$store/HKCR.reg"
key="[HKEY_CLASSES_ROOT\\$PROGID]"

mkdir -p "$store"
if [ -f "$hive" ] && tr -d '\r' < "$hive" | grep -qixF "$key"; then
  echo "$PROGID is already registered in $hive"
  exit 0
fi

# Written beside the store and moved into place, so a reader never sees half a file.
tmp=$(mktemp "$hive.XXXXXX")
trap 'rm -f "$tmp"' EXIT
if [ -f "$hive" ]; then
  cat "$hive" > "$tmp"
else
  printf 'Windows Registry Editor Version 5.00\r\n' > "$tmp"
fi
printf '\r\n%s\r\n@="%s"\r\n' "$key" "$DESCRIPTION" >> "$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$hive"
trap - EXIT
echo "Registered $PROGID in $hive"
