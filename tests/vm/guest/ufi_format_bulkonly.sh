UFI_TRANSPORT=--bulk-only
. /guest/ufi_format.sh
