#pragma once
// Plain types of the web request: methods, outcomes, form parts, the certificate hook.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vorta {

enum class WebMethod { Get, Head, Post };

enum class WebResult {
  InProgress,      // not sent yet, or still running
  Ok,              // the whole body arrived with a status below 400
  NetworkFailure,  // no usable answer: name lookup, connection, TLS, time-out, body cut short,
                   // a local file that cannot be read
  HttpError,       // the server answered with a status of 400 or more
  BodyError,       // the body arrived but the target could not take it (file, image decoding)
  Aborted,         // stopped by Abort() or Dispose()
};

// Runs on the HTTP thread once the server certificate has passed the standard checks, with the
// leaf certificate's subjectPublicKey (the BIT STRING contents, DER), before the request goes
// out. False refuses the connection; so does a connection without TLS (a plain http URL, or a
// redirect to one), which a hook cannot check. It must be safe to call from that thread.
using CertificateHook = std::function<bool(std::span<const uint8_t> publicKey)>;

// Upper-case hexadecimal text of a public key, two digits a byte.
std::string PublicKeyHex(std::span<const uint8_t> publicKey);

// One part of a multipart form: a plain field, or a file part when fileName is set.
class FormPart {
 public:
  FormPart(std::string name, std::string value) : name(std::move(name)), data(std::move(value)) {}
  FormPart(std::string name, std::string bytes, std::string fileName, std::string contentType)
      : name(std::move(name)),
        data(std::move(bytes)),
        fileName(std::move(fileName)),
        contentType(std::move(contentType)) {}
  std::string name;
  std::string data;
  std::string fileName;     // empty: a plain field
  std::string contentType;  // empty: application/octet-stream for a file part
};

}  // namespace vorta
