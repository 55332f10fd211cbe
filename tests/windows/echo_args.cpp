// A child program for the process tests. Writes each argument after the
// first, as UTF-8 and one per line, to standard error, then:
//   echo_args exit <n> ...     exits with n
//   echo_args sleep <ms> ...   sleeps, then exits 0
//   echo_args chatty <bytes>   writes that many bytes more, then exits 0
//   echo_args fault            ends with an access violation

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main() {
  ::_setmode(::_fileno(stderr), _O_BINARY);  // the bytes as written, no CR added
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string out;
  std::vector<std::string> utf8;
  for (int i = 1; i < count; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, a.data(), n, nullptr, nullptr);
    utf8.push_back(a);
    out += a;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  if (utf8.size() >= 2 && utf8[0] == "exit") return std::atoi(utf8[1].c_str());
  if (utf8.size() >= 2 && utf8[0] == "sleep") ::Sleep(static_cast<DWORD>(std::atoi(utf8[1].c_str())));
  if (utf8.size() >= 2 && utf8[0] == "chatty") {
    const std::string block(4096, 'x');
    for (long left = std::atol(utf8[1].c_str()); left > 0; left -= 4096) {
      std::fwrite(block.data(), 1, static_cast<std::size_t>(left < 4096 ? left : 4096), stderr);
    }
  }
  if (!utf8.empty() && utf8[0] == "fault") {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return 0;
}
