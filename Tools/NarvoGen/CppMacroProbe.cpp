// Not compiled into anything: the build runs the preprocessor over it to learn the macros a
// generated proxy sees (CppMacroNames.cmake). It includes exactly what the generated header and
// source include; keep it in step with HeaderText and SourceText in uCppWriter.cpp.
#include <narvo/SoapWire.h>
#include <narvo/uSoapProcessor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
