# Verify on, and every FDFLUSH on drive A fails (the drive shim): the
# read-back cannot be told to come from the diskette rather than from the
# driver's track buffer, so the track fails. The guest makes the clone file
# itself. The shim acts on the drive that ZANTORIX_DRIVE_A names.
yes "zantorix 2.88" | head -c 1474560 >clone.img
export ZANTORIX_VERIFY=1 ZANTORIX_DRIVE_A=/dev/fd0 E2E_DRIVE_FAIL_FDFLUSH='*'
WATCH=1
run write clone.img
unset ZANTORIX_VERIFY ZANTORIX_DRIVE_A E2E_DRIVE_FAIL_FDFLUSH
waitfor "press any key..."
key
finish
WATCH=
