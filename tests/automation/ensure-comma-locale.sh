#!/bin/sh
# Makes the de_DE.UTF-8 locale available, so that the tests that prove numbers keep the point
# as decimal separator under a comma locale run instead of skipping. Idempotent; needs root to
# change anything and does nothing else without it.
set -eu

has_locale() {
  locale -a 2>/dev/null | grep -qixE 'de_DE\.utf-?8'
}

if has_locale; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "ensure-comma-locale: de_DE.UTF-8 is missing and only root can generate it" >&2
  exit 0
fi
if ! command -v locale-gen >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends locales
fi
if ! grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
fi
locale-gen
has_locale
