/*
 * Starts a child program with CreateProcessW, collects its output and returns its exit code.
 * RunProgram prepares inheritable handles for the three standard streams, builds one command line
 * with Quoted, and closes its copies of the child's handles once the child runs. Two Drain calls
 * then read stderr on a second thread and stdout on the calling one, before the wait for the exit
 * code.
 */
#include "RunProgram.h"

#include "OwnedHandle.h"
#include "Utf16.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

namespace korvel::test {

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": error " + std::to_string(::GetLastError()));
}

// The parent's end is kept from the child; the child's end is inherited.
void MakePipe(THandle& parentRead, THandle& childWrite)
{
    // Both ends start out inheritable; clearing the flag on the read end below leaves the child
    // only the end it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!::CreatePipe(parentRead.Put(), childWrite.Put(), &inherit, 0))
        Fail("CreatePipe");
    ::SetHandleInformation(parentRead.Get(), HANDLE_FLAG_INHERIT, 0);
}

void Drain(HANDLE from, std::string& into)
{
    char buffer[4096];
    DWORD got = 0;
    // ReadFile fails once the last write handle is closed, so a failure counts as the end of the
    // output.
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
        into.append(buffer, got);
}

// One argument as the child's argument parser reads it back.
std::wstring Quoted(const std::string& arg)
{
    const std::wstring wide = WideFromUtf8(arg);
    // An empty argument goes on to the quoted form and becomes "", since it would otherwise vanish
    // from the command line.
    if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos)
        return wide;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : wide) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there they are doubled and one more escapes
        // the quote. For a\"b the one pending backslash gives 1 * 2 + 1 = 3, so the result is
        // "a\\\"b".
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

} // namespace

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir, const std::string& stdoutFile, const std::string& stdinFile)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    THandle outRead, outWrite, errRead, errWrite;
    MakePipe(errRead, errWrite);
    if (stdoutFile.empty())
        MakePipe(outRead, outWrite);
    else
        *outWrite.Put() = ::CreateFileW(WideFromUtf8(stdoutFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::wstring input = stdinFile.empty() ? L"NUL" : WideFromUtf8(stdinFile);
    THandle nothing(::CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
    if (outWrite.Get() == INVALID_HANDLE_VALUE || nothing.Get() == INVALID_HANDLE_VALUE)
        Fail("open the child's standard files");

    std::wstring commandLine = Quoted(program);
    for (const std::string& arg : args)
        commandLine += L" " + Quoted(arg);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.Get();
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Get();
    PROCESS_INFORMATION process{};
    // Handle inheritance must be on for the standard handles to reach the child. The command line
    // is passed through data() because CreateProcessW may write to that buffer.
    if (!::CreateProcessW(WideFromUtf8(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW, nullptr, WideFromUtf8(workDir).c_str(), &startup, &process))
        Fail("CreateProcessW " + program);
    THandle child(process.hProcess);
    ::CloseHandle(process.hThread);
    // As long as the parent keeps a write handle, Drain cannot see the end of the pipe.
    outWrite.Close();
    errWrite.Close();
    nothing.Close();

    TProgramRun run;
    // Both pipes at once, so a child that fills one while we wait on the other cannot stall.
    std::thread errors([&] { Drain(errRead.Get(), run.err); });
    // With a stdoutFile no stdout pipe was made, and there is nothing to read here.
    if (outRead.Get() != nullptr)
        Drain(outRead.Get(), run.out);
    // The thread writes to run.err through a reference, so it has to finish before run is
    // returned.
    errors.join();
    ::WaitForSingleObject(child.Get(), INFINITE);
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(child.Get(), &exitCode))
        Fail("GetExitCodeProcess");
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    run.exitCode = static_cast<int>(exitCode);
    return run;
}

} // namespace korvel::test
