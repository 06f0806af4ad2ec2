# Test registration for ctest. Unit tests of the Linux build run natively;
# when TVR_WINDOWS_YAPISI names a Windows build folder, its unit tests and
# the process-level suite of the .exe run under Wine as well.
set(TVR_WINDOWS_YAPISI "" CACHE PATH "Windows build folder whose tests this build also runs under Wine")
