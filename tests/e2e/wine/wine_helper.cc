// A helper for the tests of tarnwick.exe under Wine, for what a Linux process cannot do to a
// Windows one:
//   wine_helper.exe run PROGRAM HEX [MISSING]
//                                       runs PROGRAM with the exact command line whose UTF-16
//                                       code units HEX gives (four hex digits each, unpaired
//                                       surrogates included), sharing this process's standard
//                                       handles but those MISSING names ("0", "1", "2", "01"...:
//                                       input, output, error), which it starts without; exits
//                                       with the program's exit status.
//   wine_helper.exe trust-root user|machine DERFILE
//                                       adds the certificate in DERFILE to the Trusted Root
//                                       Certification Authorities store of the current user or
//                                       of the local machine.
#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "wine_helper: %s failed (error %lu)\n", what, ::GetLastError());
  return 125;
}

bool decode_hex(const wchar_t* hex, std::wstring& out) {
  const std::wstring text(hex);
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    out.push_back(static_cast<wchar_t>(std::stoul(text.substr(i, 4), nullptr, 16)));
  }
  return true;
}

int run(const wchar_t* program, const wchar_t* hex, const std::wstring& missing) {
  std::wstring command_line;
  if (!decode_hex(hex, command_line)) return fail("decoding the command line");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* slots[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  for (int i = 0; i < 3; ++i) {
    if (missing.find(static_cast<wchar_t>(L'0' + i)) != std::wstring::npos) continue;
    *slots[i] = ::GetStdHandle(which[i]);
    (void)::SetHandleInformation(*slots[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return fail("CreateProcessW");
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  (void)::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

int trust_root(const std::wstring& where, const wchar_t* path) {
  DWORD location = 0;
  if (where == L"user") {
    location = CERT_SYSTEM_STORE_CURRENT_USER;
  } else if (where == L"machine") {
    location = CERT_SYSTEM_STORE_LOCAL_MACHINE;
  } else {
    return fail("naming the store (user or machine)");
  }
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> der{std::istreambuf_iterator<char>(file), {}};
  if (der.empty()) return fail("reading the certificate");
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"Root");
  if (store == nullptr) return fail("CertOpenStore");
  const BOOL added = ::CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(store, 0);
  return added ? 0 : fail("CertAddEncodedCertificateToStore");
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return fail("CommandLineToArgvW");
  const std::wstring verb = count > 1 ? argv[1] : L"";
  if (verb == L"run" && (count == 4 || count == 5)) {
    return run(argv[2], argv[3], count == 5 ? argv[4] : L"");
  }
  if (verb == L"trust-root" && count == 4) return trust_root(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: wine_helper.exe run PROGRAM HEX [MISSING] | trust-root user|machine DERFILE\n");
  return 125;
}
