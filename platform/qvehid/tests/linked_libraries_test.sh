#!/bin/sh
# The keypad simulator speaks only the device library's and the legacy keypads' protocols, and
# the bus library only the bus device's socket: neither may need libusb, udev or SQLite, not
# even through another library. A link line that brings one in has reached into a layer it
# does not use.
status=0
for file in "$@"; do
    if ! needed=$(ldd "$file"); then
        echo "$file: cannot list its libraries"
        status=1
        continue
    fi
    unwanted=$(printf '%s\n' "$needed" | grep -E 'libusb|libudev|libsqlite')
    if [ -n "$unwanted" ]; then
        echo "$file needs what it must not:"
        printf '%s\n' "$unwanted"
        status=1
    fi
done
exit $status
