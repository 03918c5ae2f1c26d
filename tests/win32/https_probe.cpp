// https_probe URL [CA.der]: trusts the certificate CA.der in the machine's Root store when
// given, then fetches URL with WebRequest and prints the status, a line end and the page.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "http/web_request.h"
#include "platform/platform.h"

namespace {

bool TrustInRoot(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (der.empty()) return false;
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                     CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) return false;
  const BOOL added = ::CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(store, 0);
  return added != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  sellmeter::InstallPlatformLayer();
  if (argc < 2) return 2;
  if (argc > 2 && !TrustInRoot(argv[2])) {
    std::fputs("cannot put the CA into the Root store\n", stderr);
    return 1;
  }
  sellmeter::Text status;
  sellmeter::WebRequestOptions options;
  options.status = &status;
  options.timeoutSeconds = 10;
  const sellmeter::Text page = sellmeter::WebRequest(argv[1], options);
  std::printf("%s\n%s", status.c_str(), page.c_str());
  return 0;
}
