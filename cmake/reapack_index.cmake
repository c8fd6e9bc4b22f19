cmake_minimum_required(VERSION 3.25)
# Writes a ReaPack repository index (format version 1) for a release of the extension:
#   cmake -DOUTPUT=<index.xml> -DVERSION=<X.Y.Z> -DCHANGELOG=<changelog file>
#         -DSOURCES=<platform>=<file>[;<platform>=<file>...]
#         [-DRELEASE_URL=<url>] [-DPREVIOUS_INDEX=<index.xml>] [-DAUTHOR=<text>]
#         [-DDESCRIPTION=<text>] [-DWEBSITE_URL=<url>] [-DISSUES_URL=<url>] -P reapack_index.cmake
#
# Each file is downloaded from RELEASE_URL/VERSION/<its own name> (a name per architecture, such
# as reaper_tallywick-aarch64.so, as the files of one release share a folder) and installed
# under the name REAPER loads, reaper_tallywick plus the file's extension (the source's `file`).
# Its hash is the multihash of its SHA-256 digest ("12" for SHA-256, "20" for 32 bytes, then the
# digest in lowercase hex), which ReaPack checks after the download. The changelog is the section
# of CHANGELOG under the heading "## <VERSION>". The time is now in UTC, or SOURCE_DATE_EPOCH
# when set (reproducible builds).
#
# Users keep every release: the versions of PREVIOUS_INDEX, the index of the release before,
# are carried over as they were written, and this release is added to them.
#
# What ReaPack would refuse is refused here, before it is published, as ReaPack refuses the
# whole index for one bad entry, for every user of the repository:
# - a version segment above 65535 (ReaPack keeps each segment in 16 bits);
# - an address with a character outside RFC 3986's unreserved and reserved sets (letters,
#   digits, - . _ ~ : / ? # [ ] @ ! $ & ' ( ) * + , ; =) or a % not followed by two hex digits.
#   That is ReaPack's check of a repository address, a case-insensitive match, so %2f and %2F
#   both pass. The same rule is applied to every address written here.
# Without RELEASE_URL the index points at a placeholder address and says so loudly.

set(package_name "TALLYWICK.ext")
set(module_name "reaper_tallywick")
set(placeholder_release_url "https://example.com/tallywick/releases")
if(NOT DEFINED AUTHOR)
  set(AUTHOR "TALLYWICK developers")
endif()
if(NOT DEFINED DESCRIPTION)
  set(DESCRIPTION "TALLYWICK: serves REAPER's mixer to a remote mixing console (TCP and UDP 9327)")
endif()
# ReaPack's platform names (its Platform class); `linux` alone would match any Linux REAPER.
set(known_platforms linux32 linux64 linux-armv7l linux-aarch64 win32 win64 darwin32 darwin64
  darwin-arm64)

foreach(required OUTPUT VERSION CHANGELOG SOURCES)
  if("${${required}}" STREQUAL "")
    message(FATAL_ERROR "reapack_index: ${required} is not set")
  endif()
endforeach()

# A version ReaPack can store: numeric segments of at most 16 bits each.
function(check_version what version)
  if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "reapack_index: ${what} '${version}' is not a version of the form X.Y.Z")
  endif()
  string(REPLACE "." ";" segments "${version}")
  foreach(segment IN LISTS segments)
    string(REGEX REPLACE "^0+([0-9])" "\\1" digits "${segment}")
    string(LENGTH "${digits}" length)
    if(length GREATER 5 OR digits GREATER 65535)
      message(FATAL_ERROR "reapack_index: ${what} '${version}' has a segment above 65535, "
        "which ReaPack cannot store: it would refuse the whole index")
    endif()
  endforeach()
endfunction()

# An address ReaPack accepts (see the top of this file), and an absolute one.
function(check_url what url)
  if(NOT url MATCHES "^[A-Za-z][-A-Za-z0-9+.]*://[^/]")
    message(FATAL_ERROR "reapack_index: the ${what} '${url}' is not an absolute address "
      "(scheme://host/...)")
  endif()
  string(REGEX REPLACE "%[0-9A-Fa-f][0-9A-Fa-f]" "" unescaped "${url}")
  if(NOT unescaped MATCHES "^[]A-Za-z0-9._~:/?#[@!$&'()*+,;=-]*$")
    message(FATAL_ERROR "reapack_index: the ${what} '${url}' holds a character that ReaPack "
      "refuses in an address: only letters, digits, - . _ ~ : / ? # [ ] @ ! $ & ' ( ) * + , ; = "
      "and %xx escapes with two hex digits")
  endif()
endfunction()

check_version("version" "${VERSION}")

if("${RELEASE_URL}" STREQUAL "")
  set(RELEASE_URL "${placeholder_release_url}")
  message(WARNING
    "\n"
    "  ************************************************************************************\n"
    "  reapack_index: NO RELEASE_URL GIVEN. THIS INDEX POINTS AT A PLACEHOLDER ADDRESS,\n"
    "  ${placeholder_release_url}, WHERE NOTHING IS PUBLISHED: NOT FOR RELEASE.\n"
    "  Give RELEASE_URL=<the address the release folders are published under>.\n"
    "  ************************************************************************************\n")
endif()
string(REGEX REPLACE "/+$" "" RELEASE_URL "${RELEASE_URL}")
check_url("release address" "${RELEASE_URL}")
if("${WEBSITE_URL}" STREQUAL "")
  set(WEBSITE_URL "${RELEASE_URL}")
endif()
if("${ISSUES_URL}" STREQUAL "")
  set(ISSUES_URL "${WEBSITE_URL}")
endif()
check_url("website address" "${WEBSITE_URL}")
check_url("problem report address" "${ISSUES_URL}")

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

# ReaPack shows a description as rich text (RTF) in its About window: the text's backslashes and
# braces are escaped, its line breaks become paragraphs. Plain ASCII only, as RTF spells every
# other character its own way.
function(rtf_document output text)
  if(NOT text MATCHES "^[ -~\n]*$")
    message(FATAL_ERROR "reapack_index: the description holds a character other than printable "
      "ASCII")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "{" "\\{" text "${text}")
  string(REPLACE "}" "\\}" text "${text}")
  string(REPLACE "\n" "\\par\n" text "${text}")
  set(${output} "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs20\n${text}\\par\n}"
    PARENT_SCOPE)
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

# The versions of the previous release's index, each <version> element as it was written.
set(previous_versions_xml "")
set(previous_names "")
if(NOT "${PREVIOUS_INDEX}" STREQUAL "")
  if(NOT EXISTS "${PREVIOUS_INDEX}" OR IS_DIRECTORY "${PREVIOUS_INDEX}")
    message(FATAL_ERROR "reapack_index: no previous index '${PREVIOUS_INDEX}'")
  endif()
  file(READ "${PREVIOUS_INDEX}" previous)
  string(FIND "${previous}" "<reapack name=\"${package_name}\"" package_start)
  if(package_start EQUAL -1)
    message(FATAL_ERROR "reapack_index: the previous index '${PREVIOUS_INDEX}' has no package "
      "${package_name}")
  endif()
  string(SUBSTRING "${previous}" ${package_start} -1 previous)
  string(FIND "${previous}" "</reapack>" package_end)
  if(package_end EQUAL -1)
    message(FATAL_ERROR "reapack_index: the previous index '${PREVIOUS_INDEX}' is cut short")
  endif()
  string(SUBSTRING "${previous}" 0 ${package_end} previous)
  while(TRUE)
    string(FIND "${previous}" "<version " version_start)
    if(version_start EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${previous}" ${version_start} -1 previous)
    string(FIND "${previous}" "</version>" version_end)
    if(version_end EQUAL -1)
      message(FATAL_ERROR "reapack_index: a version of the previous index is cut short")
    endif()
    math(EXPR version_end "${version_end} + 10")
    string(SUBSTRING "${previous}" 0 ${version_end} element)
    string(SUBSTRING "${previous}" ${version_end} -1 previous)
    if(NOT element MATCHES "^<version[^>]* name=\"([^\"]*)\"")
      message(FATAL_ERROR "reapack_index: a version of the previous index has no name")
    endif()
    set(previous_name "${CMAKE_MATCH_1}")
    check_version("previous version" "${previous_name}")
    if(previous_name IN_LIST previous_names)
      message(FATAL_ERROR "reapack_index: the previous index lists version ${previous_name} twice")
    endif()
    if(previous_name STREQUAL VERSION)
      message(FATAL_ERROR "reapack_index: version ${VERSION} is already released in the previous "
        "index; users who installed it would get other files under the same version")
    endif()
    list(APPEND previous_names "${previous_name}")
    string(APPEND previous_versions_xml "      ${element}\n")
  endwhile()
  if(previous_names STREQUAL "")
    message(FATAL_ERROR "reapack_index: the previous index '${PREVIOUS_INDEX}' has no version")
  endif()
endif()

string(TIMESTAMP release_time "%Y-%m-%dT%H:%M:%SZ" UTC)

xml_escape(name_xml "package name" "${package_name}")
xml_escape(description_xml "description" "${DESCRIPTION}")
xml_escape(website_xml "website address" "${WEBSITE_URL}")
xml_escape(issues_xml "problem report address" "${ISSUES_URL}")
xml_escape(version_xml "version" "${VERSION}")
xml_escape(author_xml "author" "${AUTHOR}")
xml_escape(time_xml "time" "${release_time}")
xml_escape(changes_xml "changelog" "${changes}")

set(sources_xml "")
set(platforms_seen "")
set(files_seen "")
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
  get_filename_component(published_name "${path}" NAME)
  if(published_name IN_LIST files_seen)
    message(FATAL_ERROR "reapack_index: two platforms download the same file ${published_name}: "
      "a release folder holds one file per name")
  endif()
  list(APPEND files_seen "${published_name}")
  get_filename_component(extension "${path}" LAST_EXT)
  file(SHA256 "${path}" digest)
  string(TOLOWER "${digest}" digest)
  set(url "${RELEASE_URL}/${VERSION}/${published_name}")
  check_url("download address" "${url}")
  xml_escape(platform_xml "platform" "${platform}")
  xml_escape(file_xml "file name" "${module_name}${extension}")
  xml_escape(hash_xml "hash" "1220${digest}")
  xml_escape(url_xml "download address" "${url}")
  string(APPEND sources_xml
    "        <source platform=\"${platform_xml}\" file=\"${file_xml}\" hash=\"${hash_xml}\">"
    "${url_xml}</source>\n")
endforeach()

# The About text names the platforms served, so that a user whose REAPER finds nothing to install
# learns why rather than facing an empty list.
string(REPLACE ";" ", " platforms_text "${platforms_seen}")
string(CONCAT about_text "${DESCRIPTION}\n\nFiles for these ReaPack platforms: "
  "${platforms_text}. On any other system this package offers nothing to install: see the "
  "project's README for building from source.")
rtf_document(about "${about_text}")
xml_escape(about_xml "description" "${about}")

file(WRITE "${OUTPUT}.part"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<index version=\"1\" name=\"TALLYWICK\">\n"
  "  <category name=\"Extensions\">\n"
  "    <reapack name=\"${name_xml}\" type=\"extension\" desc=\"${description_xml}\">\n"
  "      <metadata>\n"
  "        <description>${about_xml}</description>\n"
  "        <link rel=\"website\" href=\"${website_xml}\">Website</link>\n"
  "        <link rel=\"website\" href=\"${issues_xml}\">Report a problem</link>\n"
  "      </metadata>\n"
  "${previous_versions_xml}"
  "      <version name=\"${version_xml}\" author=\"${author_xml}\" time=\"${time_xml}\">\n"
  "        <changelog>${changes_xml}</changelog>\n"
  "${sources_xml}"
  "      </version>\n"
  "    </reapack>\n"
  "  </category>\n"
  "  <metadata>\n"
  "    <description>${about_xml}</description>\n"
  "    <link rel=\"website\" href=\"${website_xml}\">Website</link>\n"
  "    <link rel=\"website\" href=\"${issues_xml}\">Report a problem</link>\n"
  "  </metadata>\n"
  "</index>\n")
# Written whole or not at all: a half-written index would be published as a broken repository.
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
