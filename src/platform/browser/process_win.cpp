// The child process on Windows: CreateProcessW with only the handles it needs. The browser's debugging
// channel is two pipes that the browser finds as C runtime descriptors 3 and 4, handed over in the
// start-up information's reserved block as the C runtime does it for its own children.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/browser/process.h"
#include "platform/windows/wide.h"

namespace quorvex::browser {
namespace {

using windows::Utf8;
using windows::Wide;

// Reads the calling thread's last error code, so it has to run directly after the failing call,
// before any clean-up that could replace the code. The system category turns the number into
// Windows' own message text.
std::system_error lastError(const std::string& what) {
  return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// One end of a pipe for this process (overlapped, so that a read can be given up) and the other end,
// inheritable, for the child. The pipe's name is random and only one instance of it exists, which this
// function connects itself: no other process can reach it.
struct PipePair {
  // The end this process keeps; it is not inheritable, unlike child.
  HANDLE ours = INVALID_HANDLE_VALUE;
  HANDLE child = INVALID_HANDLE_VALUE;
};

// The direction is named from the child's point of view: with childWrites the parent's end is
// inbound and the child's is opened for writing (output and answers); without it the two are
// swapped (commands).
PipePair makePipe(bool childWrites) {
  static std::atomic<unsigned> counter{0};
  wchar_t name[128];
  unsigned long long ticks = GetTickCount64();
  // The process id keeps names of different processes apart, and the counter those of two pipes
  // made by this process within one tick.
  swprintf(name, 128, L"\\\\.\\pipe\\quorvex-%lu-%u-%llu", GetCurrentProcessId(), counter++, ticks);
  PipePair pair;
  const DWORD access = childWrites ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail when the name is already taken, instead of
  // joining a pipe that somebody else created.
  pair.ours = CreateNamedPipeW(name, access | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                               1, 65536, 65536, 0, nullptr);
  if (pair.ours == INVALID_HANDLE_VALUE) throw lastError("pipe");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opening the name connects the pipe, so ConnectNamedPipe is not needed. This end is not
  // overlapped, because the child uses it as an ordinary descriptor with blocking reads and
  // writes.
  pair.child =
      CreateFileW(name, childWrites ? GENERIC_WRITE : GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (pair.child == INVALID_HANDLE_VALUE) {
    // The error is built before CloseHandle, which may change the last error code.
    auto error = lastError("pipe");
    CloseHandle(pair.ours);
    throw error;
  }
  return pair;
}

// Waits for an overlapped operation on handle; false when it failed or stop was signalled first.
// wait limits each wait, so that the caller can look at its own flags.
bool finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD& done, HANDLE stop, DWORD wait,
            const std::atomic<bool>* abandoned) {
  // The operation was completed at once; only its byte count has to be fetched.
  if (started) return GetOverlappedResult(handle, &overlapped, &done, FALSE) != 0;
  // This reads the error of the caller's ReadFile or WriteFile, so callers must make no other
  // Windows call in between. An error other than "pending" means that nothing was started, for
  // instance because the other end is closed.
  if (GetLastError() != ERROR_IO_PENDING) return false;
  HANDLE events[2] = {overlapped.hEvent, stop};
  for (;;) {
    // When both events are signalled the lower index is reported, so an operation that has
    // finished wins over stop.
    const DWORD which = WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, wait);
    if (which == WAIT_OBJECT_0) return GetOverlappedResult(handle, &overlapped, &done, FALSE) != 0;
    // A timeout leads to another wait unless the caller's flag has been set meanwhile. With
    // INFINITE and no flag, as PipeChannel calls it, only the two events or a failed wait end the
    // loop.
    if (which == WAIT_TIMEOUT && !(abandoned && *abandoned)) continue;
    CancelIoEx(handle, &overlapped);
    // Cancelling is only a request. Waiting here (TRUE) until the operation has really ended is
    // essential: the OVERLAPPED and the read buffer live on the caller's stack, and the system
    // could still write to them after the caller had returned.
    GetOverlappedResult(handle, &overlapped, &done, TRUE);
    return false;
  }
}

// This side of the debugging channel: the write end of the browser's command pipe and the read end of
// its answer pipe.
class PipeChannel : public ByteChannel {
 public:
  // Takes ownership of both pipe handles. The closing event is manual-reset and is not reset by
  // this class, so a single Close ends a waiting Read and a waiting Write alike.
  PipeChannel(HANDLE commands, HANDLE answers)
      : commands_(commands), answers_(answers), closed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeChannel() override {
    CloseHandle(commands_);
    CloseHandle(answers_);
    CloseHandle(closed_);
  }

  bool Write(std::string_view bytes) override {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool written = true;
    while (written && !bytes.empty()) {
      ResetEvent(overlapped.hEvent);
      DWORD done = 0;
      BOOL started = WriteFile(commands_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, &overlapped);
      // A write may take fewer bytes than offered, in which case the loop goes on with the rest. A
      // success that moved no byte counts as failure, as the loop would otherwise spin.
      written = finish(commands_, overlapped, started, done, closed_, INFINITE, nullptr) && done > 0;
      if (written) bytes.remove_prefix(done);
    }
    CloseHandle(overlapped.hEvent);
    return written;
  }

  std::string Read() override {
    char buffer[65536];
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    // Each call has its own OVERLAPPED and event, so a Read blocked in one thread does not disturb
    // a Write in another.
    BOOL started = ReadFile(answers_, buffer, sizeof buffer, &done, &overlapped);
    const bool read = finish(answers_, overlapped, started, done, closed_, INFINITE, nullptr);
    CloseHandle(overlapped.hEvent);
    // A child that has closed its end makes the read fail, which is reported as the end of the
    // stream just like Close.
    if (!read || done == 0) return {};
    return std::string(buffer, done);
  }

  void Close() override { SetEvent(closed_); }

 private:
  HANDLE commands_;
  HANDLE answers_;
  HANDLE closed_;
};

// A command line argument quoted as the C runtime reads it back.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  // Backslashes alone need no quoting, since they are special only in front of a quotation mark.
  // An empty argument does need it, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (auto it = argument.begin();; ++it) {
    // A run of backslashes is counted first, because how it is written depends on what follows it.
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubled for the backslashes themselves, plus one to escape the quotation mark: one
      // backslash before a mark becomes three.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool debuggingPipe) {
  std::string executable = program;
  // CreateProcessW does not search the path when it is given an application name, so a bare name
  // is resolved here. A program with a folder is used as it stands.
  if (program.find_first_of("/\\") == std::string::npos) {
    executable = LookPath(program, GetEnv("PATH"));
    if (executable.empty())
      throw std::system_error(ERROR_FILE_NOT_FOUND, std::system_category(), "start " + program);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                           0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) throw lastError("open NUL");
  PipePair output, commands, answers;
  std::vector<HANDLE> toClose = {nul};
  // Used only while the pipes are being made. Each handle is listed as soon as it exists, so that
  // a later makePipe that throws leaves none open; after that the handles are closed one by one
  // below.
  auto closeAll = [&] {
    for (HANDLE h : toClose)
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  try {
    output = makePipe(true);
    toClose.push_back(output.ours);
    toClose.push_back(output.child);
    if (debuggingPipe) {
      commands = makePipe(false);
      toClose.push_back(commands.ours);
      toClose.push_back(commands.child);
      answers = makePipe(true);
      toClose.push_back(answers.ours);
      toClose.push_back(answers.child);
    }
  } catch (...) {
    closeAll();
    throw;
  }

  // The C runtime's descriptors for the child: 0 the null device, 1 and 2 the output pipe, and with
  // the debugging channel 3 (commands) and 4 (answers). The layout: a count, one flag byte per
  // descriptor, then one handle per descriptor.
  std::vector<HANDLE> descriptors = {nul, output.child, output.child};
  if (debuggingPipe) {
    descriptors.push_back(commands.child);
    descriptors.push_back(answers.child);
  }
  constexpr unsigned char kOpen = 0x01, kPipe = 0x08, kDevice = 0x40;
  const int count = static_cast<int>(descriptors.size());
  // With the debugging channel in a 64-bit process this is 4 + 5 * (1 + 8) = 49 bytes: the count
  // at 0, the flags at 4 to 8, the handles from 9 on. The handles are therefore unaligned and must
  // be copied with memcpy.
  std::vector<unsigned char> reserved(sizeof(int) + descriptors.size() * (1 + sizeof(HANDLE)));
  std::memcpy(reserved.data(), &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    reserved[sizeof(int) + i] = static_cast<unsigned char>(kOpen | (i == 0 ? kDevice : kPipe));
    std::memcpy(reserved.data() + sizeof(int) + count + i * sizeof(HANDLE), &descriptors[i], sizeof(HANDLE));
  }

  // Only these handles are inherited, whatever else of this process is inheritable.
  std::vector<HANDLE> inherited = {nul, output.child};
  if (debuggingPipe) {
    inherited.push_back(commands.child);
    inherited.push_back(answers.child);
  }
  SIZE_T attributeSize = 0;
  // This first call only reports the size the list needs; its failure is expected.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<unsigned char> attributeBuffer(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  // The list keeps a pointer to the handles rather than a copy, so inherited must stay alive and
  // unchanged until the process has been created.
  bool haveList =
      InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // The same handles are given as standard handles too, for code in the child that asks Windows
  // for them instead of using descriptors.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul;
  startup.StartupInfo.hStdOutput = output.child;
  startup.StartupInfo.hStdError = output.child;
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(reserved.size());
  startup.StartupInfo.lpReserved2 = reserved.data();
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  if (haveList) {
    startup.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    // Without the extended flag the size must be that of the plain structure.
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  }

  std::wstring line;
  // The resolved path becomes the child's argument 0, so args start at 1.
  appendQuoted(line, Wide(executable));
  for (const std::string& arg : args) appendQuoted(line, Wide(arg));
  const std::wstring application = Wide(executable);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, which is why line is not const.
  const BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                      nullptr, nullptr, &startup.StartupInfo, &info);
  // Kept at once, because the clean-up below may overwrite it.
  const DWORD startError = GetLastError();
  if (haveList) DeleteProcThreadAttributeList(attributes);
  // The child's ends belong to the child now.
  CloseHandle(nul);
  // As long as this process held a write end of the output pipe, ReadOutput would not see the end
  // of the output after the child had gone.
  CloseHandle(output.child);
  if (debuggingPipe) {
    CloseHandle(commands.child);
    CloseHandle(answers.child);
  }
  if (!started) {
    CloseHandle(output.ours);
    if (debuggingPipe) {
      CloseHandle(commands.ours);
      CloseHandle(answers.ours);
    }
    throw std::system_error(static_cast<int>(startError), std::system_category(), "start " + program);
  }
  CloseHandle(info.hThread);
  // The open handle keeps the exit status readable after the process has ended and its id from
  // being reused.
  processHandle_ = info.hProcess;
  pid_ = static_cast<int>(info.dwProcessId);
  outputHandle_ = output.ours;
  if (debuggingPipe) debuggingPipe_ = std::make_unique<PipeChannel>(commands.ours, answers.ours);
}

ChildProcess::~ChildProcess() {
  if (outputHandle_) CloseHandle(outputHandle_);
  if (processHandle_) CloseHandle(processHandle_);
}

std::string ChildProcess::ReadOutput() {
  char buffer[4096];
  // Checked before reading, since output that is already waiting would otherwise still be returned
  // after AbandonOutput.
  if (abandoned_) return {};
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  BOOL started = ReadFile(outputHandle_, buffer, sizeof buffer, &done, &overlapped);
  // No stop event here: the wait wakes every 200 ms to look at abandoned_, so AbandonOutput takes
  // effect within about that time.
  const bool read = finish(outputHandle_, overlapped, started, done, nullptr, 200, &abandoned_);
  CloseHandle(overlapped.hEvent);
  if (!read || done == 0) return {};
  return std::string(buffer, done);
}

int ChildProcess::Wait() {
  if (waited_) return status_;
  WaitForSingleObject(processHandle_, INFINITE);
  DWORD code = 0;
  // Exit codes are unsigned on Windows; a large one turns negative here, such as 0xC0000005 into
  // -1073741819.
  status_ = GetExitCodeProcess(processHandle_, &code) ? static_cast<int>(code) : -1;
  waited_ = true;
  return status_;
}

int ChildProcess::TryWait() {
  if (waited_) return status_;
  if (WaitForSingleObject(processHandle_, 0) != WAIT_OBJECT_0) return -1;
  // The process has ended, so Wait returns without blocking and stores the status for later calls.
  return Wait();
}

void ChildProcess::Terminate() {
  if (!waited_) TerminateProcess(processHandle_, 1);
}

std::string GetEnv(const char* name) {
  const std::wstring wide = Wide(name);
  // The size counts the terminating null while the second call's result does not: for "abc" they
  // are 4 and 3, and resize drops the extra character.
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  value.resize(n);
  return Utf8(value);
}

std::string LookPath(const std::string& name, const std::string& searchPath) {
  // A name without an extension is also tried with ".exe".
  std::vector<std::wstring> names = {Wide(name)};
  if (std::filesystem::path(names[0]).extension().empty()) names.push_back(names[0] + L".exe");
  // A name with a folder is checked where it points, and searchPath is not used.
  if (name.find_first_of("/\\") != std::string::npos) {
    for (const auto& candidate : names)
      if (isFile(candidate)) return Utf8(candidate);
    return "";
  }
  std::size_t start = 0;
  while (start < searchPath.size()) {
    std::size_t end = searchPath.find(';', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    start = end + 1;
    // Entries of PATH may be enclosed in quotation marks, which are not part of the folder's name.
    // The length check keeps a lone mark from counting as both.
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    // Empty entries do not stand for the current folder here, unlike on POSIX. The check also
    // protects candidate.back() below, which needs a non-empty string.
    if (folder.empty()) continue;
    for (const auto& n : names) {
      std::wstring candidate = Wide(folder);
      if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
      candidate += n;
      if (isFile(candidate)) return Utf8(candidate);
    }
  }
  return "";
}

std::string MakeTempFolder(const std::string& prefix) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) throw lastError("create temporary folder");
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[64];
    swprintf(suffix, 64, L"%lu-%u-%llu", GetCurrentProcessId(), counter++, GetTickCount64());
    // GetTempPathW's result ends with a backslash, so the name is simply appended.
    std::wstring folder = std::wstring(temp, n) + Wide(prefix) + suffix;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return Utf8(folder);
    // Only a name that is already taken is worth another attempt, which gets a new counter value;
    // any other error would come again.
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw lastError("create temporary folder");
  }
  throw std::system_error(ERROR_ALREADY_EXISTS, std::system_category(), "create temporary folder");
}

bool RunningAsAdministrator() { return false; }

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

// A process that cannot be opened for want of rights (another user's) runs too.
bool ProcessRunning(int pid) {
  // Zero and negative numbers, such as the -1 of a process not started, are rejected before the
  // conversion to an unsigned id.
  if (pid <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // Opening it is not proof enough: an ended process can still be opened while somebody holds a
  // handle to it, so its exit code decides.
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace quorvex::browser
