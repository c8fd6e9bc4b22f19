cmake_minimum_required(VERSION 3.25)
# Writes a ReaPack repository index (format version 1) for one release of the extension:
#   cmake -DOUTPUT=<index.xml> -DVERSION=<X.Y.Z> -DDOWNLOAD_URL=<folder URL of this release>
#         -DCHANGELOG=<changelog file> -DSOURCES=<platform>=<file>[;<platform>=<file>...]
#         [-DAUTHOR=<text>] [-DDESCRIPTION=<text>] -P reapack_index.cmake
# Each source file is named as REAPER loads it from UserPlugins (reaper_tallywick.so, .dll) and is
# downloaded from DOWNLOAD_URL/<that name>; its hash is the multihash of its SHA-256 digest ("12"
# for SHA-256, "20" for 32 bytes, then the digest in lowercase hex), which ReaPack checks after
# the download. The changelog is the section of CHANGELOG under the heading "## <VERSION>".
# The time is now in UTC, or SOURCE_DATE_EPOCH when set (reproducible builds).

set(package_name "TALLYWICK.ext")
if(NOT DEFINED AUTHOR)
  set(AUTHOR "TALLYWICK developers")
endif()
if(NOT DEFINED DESCRIPTION)
  set(DESCRIPTION "TALLYWICK: serves REAPER's mixer to a remote mixing console (TCP and UDP 9327)")
endif()
set(known_platforms linux64 win64 darwin64 darwin-arm64 linux-aarch64)

foreach(required OUTPUT VERSION DOWNLOAD_URL CHANGELOG SOURCES)
  if("${${required}}" STREQUAL "")
    message(FATAL_ERROR "reapack_index: ${required} is not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "reapack_index: '${VERSION}' is not a version of the form X.Y.Z")
endif()

# Texts that XML 1.0 cannot carry at all: control characters other than tab and line break.
set(forbidden_characters "")
foreach(code RANGE 1 31)
  if(NOT code EQUAL 9 AND NOT code EQUAL 10)
    string(ASCII ${code} character)
    list(APPEND forbidden_characters "${character}")
  endif()
endforeach()

# Every text that goes into the index, attribute or element content, passes through here.
function(xml_escape output what text)
  foreach(character IN LISTS forbidden_characters)
    string(FIND "${text}" "${character}" position)
    if(position GREATER -1)
      message(FATAL_ERROR "reapack_index: the ${what} holds a control character")
    endif()
  endforeach()
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  string(REPLACE "'" "&apos;" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

# The changelog section of this version: the lines after "## VERSION" up to the next "## ".
file(READ "${CHANGELOG}" changelog_text)
string(REPLACE "\r\n" "\n" changelog_text "\n${changelog_text}")
string(FIND "${changelog_text}" "\n## ${VERSION}\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "reapack_index: ${CHANGELOG} has no section '## ${VERSION}'")
endif()
string(LENGTH "\n## ${VERSION}\n" heading_length)
math(EXPR start "${start} + ${heading_length}")
string(SUBSTRING "${changelog_text}" ${start} -1 changes)
string(FIND "${changes}" "\n## " end)
if(end GREATER -1)
  string(SUBSTRING "${changes}" 0 ${end} changes)
endif()
string(STRIP "${changes}" changes)
if(changes STREQUAL "")
  message(FATAL_ERROR "reapack_index: the section '## ${VERSION}' of ${CHANGELOG} is empty")
endif()

string(TIMESTAMP release_time "%Y-%m-%dT%H:%M:%SZ" UTC)
string(REGEX REPLACE "/+$" "" DOWNLOAD_URL "${DOWNLOAD_URL}")

xml_escape(name_xml "package name" "${package_name}")
xml_escape(description_xml "description" "${DESCRIPTION}")
xml_escape(version_xml "version" "${VERSION}")
xml_escape(author_xml "author" "${AUTHOR}")
xml_escape(time_xml "time" "${release_time}")
xml_escape(changes_xml "changelog" "${changes}")

set(sources_xml "")
set(platforms_seen "")
foreach(source IN LISTS SOURCES)
  if(NOT source MATCHES "^([^=]+)=(.+)$")
    message(FATAL_ERROR "reapack_index: '${source}' is not <platform>=<file>")
  endif()
  set(platform "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  if(NOT platform IN_LIST known_platforms)
    message(FATAL_ERROR "reapack_index: ReaPack knows no platform '${platform}'")
  endif()
  if(platform IN_LIST platforms_seen)
    message(FATAL_ERROR "reapack_index: two files for ${platform}")
  endif()
  list(APPEND platforms_seen "${platform}")
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "reapack_index: no file '${path}'")
  endif()
  get_filename_component(file_name "${path}" NAME)
  file(SHA256 "${path}" digest)
  string(TOLOWER "${digest}" digest)
  xml_escape(platform_xml "platform" "${platform}")
  xml_escape(file_xml "file name" "${file_name}")
  xml_escape(hash_xml "hash" "1220${digest}")
  xml_escape(url_xml "download URL" "${DOWNLOAD_URL}/${file_name}")
  string(APPEND sources_xml
    "        <source platform=\"${platform_xml}\" file=\"${file_xml}\" hash=\"${hash_xml}\">"
    "${url_xml}</source>\n")
endforeach()

file(WRITE "${OUTPUT}.part"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<index version=\"1\" name=\"TALLYWICK\">\n"
  "  <category name=\"Extensions\">\n"
  "    <reapack name=\"${name_xml}\" type=\"extension\" desc=\"${description_xml}\">\n"
  "      <version name=\"${version_xml}\" author=\"${author_xml}\" time=\"${time_xml}\">\n"
  "        <changelog>${changes_xml}</changelog>\n"
  "${sources_xml}"
  "      </version>\n"
  "    </reapack>\n"
  "  </category>\n"
  "</index>\n")
# Written whole or not at all: a half-written index would be published as a broken repository.
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
