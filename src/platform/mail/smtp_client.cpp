/*
 * Checks an account, hands one message to libcurl and turns any failure into an SmtpError.
 * SendMail rejects unusable settings before it opens a connection, then runs a single blocking
 * transfer during which libcurl calls back into two functions: readUpload feeds it the message,
 * and onDebug passes the server's lines to Replies. After a failed transfer, failure() combines
 * libcurl's result with what Replies collected, and a refusal by the server outweighs libcurl's
 * own code.
 */
#include "platform/mail/smtp_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quorvex::mail {

namespace {

// curl_global_init must not run twice at the same time, so the first senders on different threads
// wait here for one call to finish.
void globalInit() {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Upload {
  std::string_view data;
  std::size_t sent = 0;
};

// libcurl asks repeatedly and takes 0 as the end of the data. With a 64-byte buffer, a 100-byte
// message goes out as 64, then 36 bytes.
size_t readUpload(char* buffer, size_t size, size_t count, void* state) {
  auto* upload = static_cast<Upload*>(state);
  const std::size_t n = std::min(size * count, upload->data.size() - upload->sent);
  std::copy_n(upload->data.data() + upload->sent, n, buffer);
  upload->sent += n;
  return n;
}

// The server's answers as libcurl reads them. Only what the server says is kept: the commands sent
// (among them the login) are never looked at.
struct Replies {
  std::vector<std::string> current;  // the lines of the reply being read or last read
  bool complete = true;
  int lastCode = 0;  // of the last complete reply
  // The last refusal (4xx or 5xx): after one, libcurl may still say QUIT and read the server's 221.
  int errorCode = 0;
  std::string errorText;

  void line(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    // Cleared only when the next reply begins, so a finished reply stays readable until then.
    if (complete) current.clear();
    current.emplace_back(text);
    // "250-..." continues a reply, "250 ..." (or "250") ends it.
    complete = text.size() <= 3 || text[3] != '-';
    if (complete && text.size() >= 3 &&
        std::all_of(text.begin(), text.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })) {
      lastCode = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
      if (lastCode >= 400 && lastCode < 600) {
        errorCode = lastCode;
        // A copy, because the next reply clears the lines it is built from.
        errorText = this->text();
      }
    }
  }
  // Each line keeps its code: "550-No such user" and "550 Sorry" become "550-No such user 550
  // Sorry".
  std::string text() const {
    std::string out;
    for (const std::string& l : current) {
      if (!out.empty()) out += ' ';
      out += l;
    }
    return out;
  }
};

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* state) {
  if (type != CURLINFO_HEADER_IN) return 0;
  auto* replies = static_cast<Replies*>(state);
  std::string_view chunk(data, size);
  // One chunk may hold several lines. It is not null-terminated, so its size alone bounds the
  // search.
  while (!chunk.empty()) {
    const auto end = chunk.find('\n');
    replies->line(chunk.substr(0, end));
    if (end == std::string_view::npos) break;
    chunk.remove_prefix(end + 1);
  }
  return 0;
}

SmtpError failure(CURLcode code, const char* detail, const Replies& replies) {
  using Kind = SmtpError::Kind;
  // The server's refusal says more than libcurl's code and decides whether a retry makes sense:
  // 451 becomes Temporary, 550 Permanent.
  if (replies.errorCode != 0) {
    return SmtpError(replies.errorCode < 500 ? Kind::Temporary : Kind::Permanent, replies.errorCode,
                     replies.errorText);
  }
  // libcurl does not fill the error buffer for every failure; the generic text for the code then
  // stands in.
  const std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
      // Network trouble may pass, so this kind counts as retryable; the Setup errors below do not.
      return SmtpError(Kind::Connection, 0, text);
    case CURLE_USE_SSL_FAILED:
      return SmtpError(Kind::Setup, 0, "the server does not offer STARTTLS: " + text);
    default:
      return SmtpError(Kind::Setup, 0, text);
  }
}

}  // namespace

// The match is exact and case-sensitive. On false, `security` keeps its former value.
bool ParseSecurity(std::string_view text, Security& security) {
  if (text == "starttls") {
    security = Security::StartTls;
  } else if (text == "tls") {
    security = Security::Tls;
  } else if (text == "none") {
    security = Security::None;
  } else {
    return false;
  }
  return true;
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  // The prefix alone is not enough: "127.example.com" is a name that may lead anywhere, and the
  // loop rejects it at the "e". The short form "127.1" fails on the dot count.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// The host goes into a URL unescaped, so characters with a meaning there, such as "/", "@" or "?",
// must not pass.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  const bool ipv6 = host.find(':') != std::string_view::npos;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || (ipv6 && c == ':');
    if (!ok) return false;
  }
  return host.front() != '-' && host.front() != '.';
}

void SendMail(const SmtpAccount& account, const std::string& sender,
              const std::vector<std::string>& recipients, std::string_view message) {
  using Kind = SmtpError::Kind;
  if (!IsHostName(account.host)) throw SmtpError(Kind::Setup, 0, "not a server name: " + account.host);
  if (account.port < 1 || account.port > 65535) {
    throw SmtpError(Kind::Setup, 0, fmt::format("not a port number: {}", account.port));
  }
  // This must precede the transfer, since the None setting also turns off the TLS requirement
  // below.
  if (account.security == Security::None && !IsLoopbackHost(account.host)) {
    throw SmtpError(Kind::Setup, 0,
                    "mail without encryption is sent only to this computer, not to " + account.host);
  }
  if (recipients.empty()) throw SmtpError(Kind::Setup, 0, "no recipient");
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw SmtpError(Kind::Setup, 0, "cannot start an SMTP connection");
  CURL* c = curl.get();

  // Brackets keep an IPv6 address apart from the port: "::1" and 25 give "[::1]:25".
  const std::string host =
      account.host.find(':') != std::string::npos ? "[" + account.host + "]" : account.host;
  // The URL's path is the name given in EHLO; without one libcurl would say "localhost".
  const std::string helo =
      IsHostName(account.heloName) && account.heloName != "localhost" ? account.heloName : "quorvex.invalid";
  const std::string url = fmt::format("{}://{}:{}/{}", account.security == Security::Tls ? "smtps" : "smtp",
                                      host, account.port, helo);
  curl_slist* list = nullptr;
  // curl_slist_append copies the string, so the temporary may go.
  for (const std::string& r : recipients) list = curl_slist_append(list, ("<" + r + ">").c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcpt(list, curl_slist_free_all);
  const std::string from = "<" + sender + ">";

  Upload upload{message};
  Replies replies;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS, instead of carrying
  // on unencrypted.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(account.security == Security::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!account.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, account.caFile.c_str());
  // Keeps libcurl from using signals for timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  const long timeout = static_cast<long>(account.timeout.count());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  // This option counts whole seconds, and 0 would mean libcurl's default: 500 ms becomes 1 s.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, timeout / 1000));
  // Limits the whole transfer; 60000 ms per step allows five minutes in all.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout * 5);
  if (!account.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // The debug function sees the server's answers; with it set, nothing is written to the error output.
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &replies);
  // Without verbose mode libcurl never calls onDebug, and refusals would lose the server's text.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) throw failure(code, error, replies);
}

}  // namespace quorvex::mail
