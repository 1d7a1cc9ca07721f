# Runs the program with a home whose games.txt is cut short: it must print the nested message and exit with 0.
# A Windows program runs through EMULATOR (Wine), whose home is the Wine prefix's profile directory.
if(EMULATOR)
  execute_process(COMMAND ${WINE_PROFILE} OUTPUT_VARIABLE home OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
else()
  set(home "${CMAKE_CURRENT_BINARY_DIR}/program_failure_home")
endif()
file(REMOVE_RECURSE "${home}/.marrowlume")
file(MAKE_DIRECTORY "${home}/.marrowlume")
file(WRITE "${home}/.marrowlume/games.txt" "a\nb\nc\nid_0_0_1_1\nu\nx\ny\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(expected "run couldn't open database (openDatabase couldn't create database (NewDatabase couldn't load user games (loadUserGames couldn't read games (readGame found incomplete entry: missing field 2 of entry 1))))\n")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}, expected 0")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "printed:\n${output}\nexpected:\n${expected}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "wrote to standard error:\n${errors}")
endif()
file(REMOVE_RECURSE "${home}/.marrowlume")

# A message holding a NUL byte (from a hand-edited file) is printed whole. CMake's strings hold no NUL: the file is
# written by Python and the output compared in hexadecimal.
find_program(PYTHON python3 REQUIRED)
file(MAKE_DIRECTORY "${home}/.marrowlume")
execute_process(COMMAND ${PYTHON} -c "import sys; open(sys.argv[1], 'wb').write(b'a\\nb\\nc\\nid_0_0_1\\0x\\nu\\n')"
                        "${home}/.marrowlume/games.txt" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${home} ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE status OUTPUT_FILE "${home}/printed.txt")
file(READ "${home}/printed.txt" printed HEX)
string(HEX "run couldn't open database (openDatabase couldn't create database (NewDatabase couldn't load user games (loadUserGames couldn't read games (readGame couldn't parse icon image region (ParseImageRegion found malformed ID: id_0_0_1" before)
string(HEX "x)))))\n" after)
if(NOT printed STREQUAL "${before}00${after}")
  message(FATAL_ERROR "printed (hexadecimal):\n${printed}\nexpected:\n${before}00${after}")
endif()
file(REMOVE "${home}/printed.txt")
file(REMOVE_RECURSE "${home}/.marrowlume")
