# Installation of the man page and licence, and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX    bin/zantorix, share/man/man1/zantorix.1,
#                                            share/doc/zantorix/copyright
#   cd BUILD && cpack -G DEB                 zantorix_VERSION_ARCH.deb: the same under /usr,
#                                            stripped, the page gzipped, changelog.gz
include(GNUInstallDirs)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/zantorix.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)

set(CPACK_PACKAGE_NAME zantorix)
set(CPACK_PACKAGE_VENDOR "Zantorix developers")
# The project, not a person, maintains the package; the changelog's entries
# name the same address. The project has no mail domain of its own, so the
# address lies in the reserved .invalid domain, whose mail no stranger can
# receive, until it has one.
set(CPACK_PACKAGE_CONTACT "Zantorix developers <developers@zantorix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "duplicate 1.44 MB diskettes through a raw image file")
set(CPACK_PACKAGE_DESCRIPTION
    "Zantorix captures the diskette in drive A into a clone file, a raw image of
1,474,560 bytes with no header, writes such a file back onto one or more
diskettes, and copies a diskette any number of times through a temporary
clone file. It moves raw sectors beneath the file system, so every copy
keeps the volume label, the directory tree and the boot sector of the
source. Drive A may be a floppy drive, a USB floppy drive, a loop device or
an emulator's image file. It runs in a terminal window of any size, driven
by a numbered menu or by its command line.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary links: the C and C++ runtimes
# and the terminfo library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian strips binaries of their notes too, keeps man pages gzipped and
# wants a changelog beside the copyright file; a plain install keeps the
# binary and the page as built. The version has no Debian revision: the
# project makes its own package, so it is native.
set(CPACK_STRIP_FILES OFF)
set(CPACK_ZANTORIX_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-policy.cmake)

include(CPack)
