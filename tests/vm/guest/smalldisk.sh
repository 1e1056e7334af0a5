# Drive A holds a 720 KB diskette: the capture stops at the first track past
# its end, the writer too.
fromdriveb clone.img
capturemenu cap.img
report_exists cap.img
say "@@NOTE sha256 cap.img $(sha256sum cap.img | cut -d' ' -f1)"
writeonce clone.img
