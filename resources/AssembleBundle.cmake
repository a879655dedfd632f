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

# What the container reads from its bundle as it is in this folder; the rest of the folder
# builds the bundle (the shipped applications' sources, the tools that draw images and make
# sounds) and stays out of it.
set(shipped Icon-72.png Info.json ad_loading.gif beep.wav bookmarks.xml box2D.js canvas.js phonegap.js
    remote_close.png rich_close.png rich_splash_ls.png rich_splash_port.png vantoro_iphone.js vividcanvassupport)

file(REMOVE_RECURSE "${TARGET}")
file(MAKE_DIRECTORY "${TARGET}")
foreach(entry ${shipped})
  file(COPY "${SOURCE}/${entry}" DESTINATION "${TARGET}")
endforeach()

file(COPY "${SOURCE}/demo-app/appconfig.xml" DESTINATION "${TARGET}")
# The demo's pages with the sounds made by the build: the radio stream as MP3, the sound effect.
set(demo_www "${DEMO_SOUNDS}/www")
file(REMOVE_RECURSE "${demo_www}")
file(COPY "${SOURCE}/demo-app/www/" DESTINATION "${demo_www}")
file(MAKE_DIRECTORY "${demo_www}/media" "${demo_www}/sounds")
execute_process(COMMAND lame --quiet -b 64 "${DEMO_SOUNDS}/demo-radio.wav" "${demo_www}/media/demo-radio.mp3"
                RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message(FATAL_ERROR "could not encode the demo's radio stream with lame (${failed}): ${why}")
endif()
file(COPY "${DEMO_SOUNDS}/click.wav" DESTINATION "${demo_www}/sounds")
zip_folder("${demo_www}" "${TARGET}/bundle.zip")
file(COPY "${SOURCE}/payapp/payappconfig.xml" DESTINATION "${TARGET}")
zip_folder("${SOURCE}/payapp/www" "${TARGET}/paybundle.zip")
