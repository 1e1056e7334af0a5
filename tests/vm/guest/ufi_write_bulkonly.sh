UFI_TRANSPORT=--bulk-only
. /guest/ufi_write.sh
