# cmake -D SOURCE=<resources folder> -D TARGET=<bundle folder> -P AssembleBundle.cmake
cmake_minimum_required(VERSION 3.25)
#
# Rebuilt whole each time, so files removed from the sources leave the bundle too.

# Zips the contents of a folder, entry names relative to it.
function(zip_folder folder zip)
  file(GLOB entries RELATIVE "${folder}" "${folder}/*")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip ${entries}
                  WORKING_DIRECTORY "${folder}" RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "could not zip ${folder} (${failed}): ${why}")
  endif()
endfunction()

# The shipped applications are built, not copied as they are; the spinner and the splash
# screens are drawn by their tools.
set(built demo-app payapp CMakeLists.txt AssembleBundle.cmake DrawSpinner.cpp DrawSplash.cpp DrawPlayerImages.cpp DrawnPng.h)

file(REMOVE_RECURSE "${TARGET}")
file(MAKE_DIRECTORY "${TARGET}")
file(GLOB entries RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(entry ${entries})
  if(NOT entry IN_LIST built)
    file(COPY "${SOURCE}/${entry}" DESTINATION "${TARGET}")
  endif()
endforeach()

file(COPY "${SOURCE}/demo-app/appconfig.xml" DESTINATION "${TARGET}")
zip_folder("${SOURCE}/demo-app/www" "${TARGET}/bundle.zip")
file(COPY "${SOURCE}/payapp/payappconfig.xml" DESTINATION "${TARGET}")
zip_folder("${SOURCE}/payapp/www" "${TARGET}/paybundle.zip")
