# The captures of usb_media with drive A on virtio-scsi.
. /guest/usb_media.sh
