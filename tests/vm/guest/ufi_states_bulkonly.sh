UFI_TRANSPORT=--bulk-only
. /guest/ufi_states.sh
