UFI_TRANSPORT=--bulk-only
. /guest/ufi_capture.sh
