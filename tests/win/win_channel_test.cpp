// Units of the Windows command channel and console output, under wine: whom a client trusts as
// the server (the decision, and the two probes on real pipes), the code page of redirected
// output, and the console twin's hand-on of its command line.

#include <gtest/gtest.h>

#include "platform/win32/windows_port.h"
#include <sddl.h>

#include <string>

#include "app/console_twin/command_tail.h"
#include "platform/win32/console_output.h"
#include "platform/win32/instance_pipe.h"

namespace {

using lumivane::platform::win32::PipeIdentity;
using lumivane::platform::win32::trust_pipe_server;

TEST(WinChannelTrust, TheServersUserDecidesWhereKnownElseThePipesOwner) {
    struct Case {
        PipeIdentity server_user, owner;
        bool trusted;
    };
    const Case cases[] = {
        {PipeIdentity::Ours, PipeIdentity::Ours, true},
        {PipeIdentity::Ours, PipeIdentity::Unknown, true},
        // Another account's process: its pipe is refused whatever its descriptor says.
        {PipeIdentity::Other, PipeIdentity::Ours, false},
        {PipeIdentity::Other, PipeIdentity::Unknown, false},
        // An elevated instance of ours: its process is out of reach, its pipe owned by us.
        {PipeIdentity::Unknown, PipeIdentity::Ours, true},
        {PipeIdentity::Unknown, PipeIdentity::Other, false},
        {PipeIdentity::Unknown, PipeIdentity::Unknown, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trust_pipe_server(c.server_user, c.owner), c.trusted)
            << static_cast<int>(c.server_user) << " " << static_cast<int>(c.owner);
}

// A pipe of ours with the given security descriptor, and a client's handle to it.
struct PipePair {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    explicit PipePair(const std::wstring& sddl) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                  nullptr))
            return;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        static int made = 0;
        const std::wstring name = L"\\\\.\\pipe\\lumivane-channel-test-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
        server =
            CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, &attributes);
        LocalFree(descriptor);
        if (server != INVALID_HANDLE_VALUE)
            client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    }
    ~PipePair() {
        if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
        if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    }
};

std::wstring our_sid_text() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[256];
    DWORD size = 0;
    std::wstring text;
    wchar_t* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

TEST(WinChannelTrust, ProbesOnRealPipesTellOursFromAnotherOwner) {
    const std::wstring sid = our_sid_text();
    ASSERT_FALSE(sid.empty());
    // What the instance makes: owned by the user, open to the user alone.
    PipePair ours(L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")");
    ASSERT_NE(ours.client, INVALID_HANDLE_VALUE);
    EXPECT_EQ(lumivane::platform::win32::pipe_server_user(ours.client), PipeIdentity::Ours);
    EXPECT_EQ(lumivane::platform::win32::pipe_owner(ours.client), PipeIdentity::Ours);
    // Owned by another SID (the Administrators group, which this token may set): told apart.
    PipePair other(L"O:BAD:(A;;GA;;;WD)");
    ASSERT_NE(other.client, INVALID_HANDLE_VALUE);
    EXPECT_EQ(lumivane::platform::win32::pipe_owner(other.client), PipeIdentity::Other);
    // Not a pipe at all: nothing known.
    EXPECT_EQ(lumivane::platform::win32::pipe_server_user(GetCurrentProcess()), PipeIdentity::Unknown);
}

TEST(WinChannelTrust, TheInstancesPipeIsOwnedByTheUserAndTrusted) {
    using namespace lumivane::platform::win32;
    const std::string name = "lumivane-channel-test-" + std::to_string(GetCurrentProcessId());
    auto server = InstancePipeServer::start(name);
    ASSERT_TRUE(server);
    // Made first by the server: no one else may make the name's first instance now.
    EXPECT_FALSE(InstancePipeServer::start(name));
    HANDLE client = CreateFileW(instance_pipe_name(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Set explicitly, so that an elevated instance's pipe is the user's too, not the Administrators'.
    EXPECT_EQ(pipe_owner(client), PipeIdentity::Ours);
    EXPECT_EQ(pipe_server_user(client), PipeIdentity::Ours);
    CloseHandle(client);
}

TEST(WinConsoleOutput, RedirectedOutputTakesTheConsolesCodePageElseUtf8) {
    using lumivane::platform::win32::CODE_PAGE_UTF8;
    using lumivane::platform::win32::redirected_code_page;
    EXPECT_EQ(redirected_code_page(0), CODE_PAGE_UTF8) << "no console: UTF-8";
    EXPECT_EQ(redirected_code_page(936), 936u);
    EXPECT_EQ(redirected_code_page(437), 437u);
    EXPECT_EQ(redirected_code_page(CODE_PAGE_UTF8), CODE_PAGE_UTF8);
}

TEST(WinConsoleOutput, TextIsEncodedInTheCodePage) {
    using lumivane::platform::win32::encode_for_code_page;
    const std::string night = "A\n\xe5\xa4\x9c\xe9\x97\xb4\n";  // "A\n夜间\n" in UTF-8
    EXPECT_EQ(encode_for_code_page(night, 65001), night);
    EXPECT_EQ(encode_for_code_page(night, 936), "A\n\xd2\xb9\xbc\xe4\n");
    // A code page without the characters: its default character, the line intact.
    EXPECT_EQ(encode_for_code_page(night, 437), "A\n??\n");
    EXPECT_EQ(encode_for_code_page("", 936), "");
}

TEST(WinConsoleTwin, HandsOnWhatFollowsItsOwnName) {
    using lumivane::arguments_after_program;
    struct Case {
        std::wstring line, rest;
    };
    const Case cases[] = {
        {L"lumivane --list", L"--list"},
        {L"lumivane", L""},
        {L"lumivane   \t--apply \"夜 间\" --all", L"--apply \"夜 间\" --all"},
        {L"\"C:\\Program Files\\Lumivane\\lumivane.com\" --apply A", L"--apply A"},
        {L"\"C:\\Program Files\\Lumivane\\lumivane.com\"", L""},
        // Quotes that only open and close inside the name: still one name.
        {L"C:\\x\" y\"\\lumivane.com --quit", L"--quit"},
        // The rest exactly as typed, its quotes and backslashes too.
        {L"lumivane --apply \"a\\\"b\" ", L"--apply \"a\\\"b\" "},
    };
    for (const auto& c : cases) EXPECT_EQ(std::wstring(arguments_after_program(c.line)), c.rest);
}

}  // namespace
