# Drive A is a 2.88 MB drive with a 2.88 MB diskette: the writer and the
# capture refuse it. Then a 1.44 MB diskette put in at the prompt is written.
yes "zantorix 2.88" | head -c 1474560 >clone.img
writeonce clone.img
capturemenu cap.img
report_exists cap.img
run rewrite clone.img
waitfor "press any key..."
ask change floppy0 small.img
key
finish
