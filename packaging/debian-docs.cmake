# Run by CPack between staging the install and packing it: what Debian's
# policy wants of a package's documentation. Man pages are gzipped (-n, so
# the package is reproducible), and the package's changelog joins the
# copyright file.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()

file(GLOB_RECURSE copyright "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/zantorix/copyright")
if(NOT copyright)
  message(FATAL_ERROR "no share/doc/zantorix/copyright in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
get_filename_component(docdir "${copyright}" DIRECTORY)
execute_process(COMMAND gzip -9nc "${CMAKE_CURRENT_LIST_DIR}/changelog.Debian"
                OUTPUT_FILE "${docdir}/changelog.Debian.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on changelog.Debian")
endif()
