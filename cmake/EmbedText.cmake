# Writes OUTPUT, a C++ source whose FUNCTION (declared in HEADER, namespace Vonari) answers the
# text of INPUT. Run at build time: cmake -DINPUT=... -DOUTPUT=... -DHEADER=... -DFUNCTION=... -P
file(READ ${INPUT} text)
string(FIND "${text}" ")text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's closing sequence")
endif()
file(WRITE ${OUTPUT}.new "#include \"${HEADER}\"\n\nnamespace Vonari {\n\nstd::string_view ${FUNCTION}()\n{\n    return R\"text(${text})text\";\n}\n\n} // namespace Vonari\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
