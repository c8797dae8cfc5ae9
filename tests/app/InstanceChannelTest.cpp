// The instance channel: one instance per user, decided by the lock; a second
// start's command line handed to the instance on its message thread; and no
// start blocked by a crashed run, an unusable folder or a client that never
// finishes. The other processes are this executable in its helper mode.

#include "app/InstanceChannel.h"
#include "app/InstanceHelper.h"
#include "support/MessageLoop.h"
#include "support/ProcessRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Role = InstanceChannel::Role;

const juce::String key = "KTRQ4MixerUpdateProgram";

/** A fresh folder, removed with everything in it afterwards. Removed without
    juce::File, whose isDirectory takes a socket file for a folder (it tests the
    S_IFDIR bit, which S_IFSOCK contains) and so never deletes one. */
class TempFolder
{
public:
    TempFolder()
        : folder (makeUniqueFolder())
    {
    }

    ~TempFolder()
    {
        ::nftw (
            folder.getFullPathName().toRawUTF8(),
            [] (const char* path, const struct stat*, int, FTW*) { return ::remove (path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    const juce::File folder;

private:
    // Made and named in one step (mkdtemp): tests run in parallel processes,
    // and two that picked the same free name would share one folder, one
    // test's clean-up deleting the other's lock file.
    static juce::File makeUniqueFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("ktrq4-app-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
            return {};

        return juce::File (juce::String::fromUTF8 (pattern.c_str()));
    }
};

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** The type and permission bits, without following a link; 0 when there is nothing. */
mode_t modeOf (const juce::File& file)
{
    struct stat info;
    return ::lstat (pathOf (file).c_str(), &info) == 0 ? info.st_mode : 0;
}

bool existsOnDisk (const juce::File& file)
{
    return modeOf (file) != 0;
}

void makeFolder (const juce::File& folder, mode_t mode)
{
    ASSERT_EQ (::mkdir (pathOf (folder).c_str(), mode), 0);
    ASSERT_EQ (::chmod (pathOf (folder).c_str(), mode), 0); // past the umask
}

sockaddr_un addressOf (const juce::File& socketFile)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = pathOf (socketFile);
    path.copy (address.sun_path, sizeof (address.sun_path) - 1);
    return address;
}

/** A connection straight to the instance's socket, as any local program could
    make one. Non-blocking, so that the instance on this thread keeps running. */
class RawClient
{
public:
    explicit RawClient (const juce::File& socketFile)
        : fd (::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        const auto address = addressOf (socketFile);

        // A full backlog empties as the instance accepts.
        isConnected = pumpUntil (
            [&]
            {
                return ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 ||
                       errno == EISCONN;
            });
    }

    ~RawClient() { ::close (fd); }

    RawClient (const RawClient&) = delete;
    RawClient& operator= (const RawClient&) = delete;

    bool connected() const { return isConnected; }

    void send (const std::string& bytes)
    {
        std::size_t sent = 0;

        pumpUntil (
            [&]
            {
                const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

                if (n > 0)
                    sent += std::size_t (n);

                return sent == bytes.size() || (n < 0 && errno != EAGAIN);
            });
    }

    /** Ends the message, as a start does. */
    void finish() { ::shutdown (fd, SHUT_WR); }

    static constexpr int closedWithoutAnswer = -1;
    static constexpr int noAnswerInTime = -2;

    /** Runs the message loop until the instance answers or closes the
        connection: the byte it answered with, closedWithoutAnswer or noAnswerInTime. */
    int answer (int timeoutMs = 5000)
    {
        int result = noAnswerInTime;

        pumpUntil (
            [&]
            {
                unsigned char byte = 0;
                const auto n = ::recv (fd, &byte, 1, MSG_DONTWAIT);

                if (n == 1)
                    result = byte;
                else if (n == 0 || errno != EAGAIN)
                    result = closedWithoutAnswer;

                return result != noAnswerInTime;
            },
            timeoutMs);

        return result;
    }

private:
    const int fd;
    bool isConnected = false;
};

juce::String helperExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

/** The first of anyOf that the helper has printed as a line of its own, or
    empty when it printed none of them in time. */
juce::String waitForLine (ProcessRunner& helper, const juce::StringArray& anyOf, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        const auto lines = juce::StringArray::fromLines (helper.out());

        for (const auto& wanted : anyOf)
            if (lines.contains (wanted))
                return wanted;

        if (juce::Time::getMillisecondCounterHiRes() > end)
            return {};

        juce::Thread::sleep (5);
    }
}

class InstanceChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_LT (socketFile().getFullPathName().getNumBytesAsUTF8(), sizeof (sockaddr_un::sun_path))
            << "the temporary folder's path is too long for these tests";
    }

    juce::File lockFile() const { return temp.folder.getChildFile (key + ".lock"); }
    juce::File socketFile() const { return temp.folder.getChildFile (key + ".sock"); }

    /** The instance: claimed and listening, writing down what it receives. */
    std::unique_ptr<InstanceChannel> startInstance()
    {
        auto channel = std::make_unique<InstanceChannel> (key, temp.folder);
        EXPECT_EQ (channel->claimOrPassOn ("first start"), Role::primary);
        channel->listen (
            [this] (const juce::String& commandLine)
            {
                received.push_back (commandLine);
                allOnMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
        return channel;
    }

    /** A second start in this folder. It claims on a thread of its own while
        this thread runs the message loop, as the instance's message thread runs
        beside a second process. */
    Role startAnother (const juce::String& commandLine, int timeoutMs = 10000)
    {
        std::atomic<bool> done{false};
        Role role = Role::primary;

        std::thread start (
            [&]
            {
                InstanceChannel second (key, temp.folder);
                role = second.claimOrPassOn (commandLine, timeoutMs);
                done = true;
            });

        pumpUntil ([&] { return done.load(); }, timeoutMs + 5000);
        start.join();
        return role;
    }

    TempFolder temp;
    std::vector<juce::String> received;
    bool allOnMessageThread = true;
};

TEST_F (InstanceChannelTest, TheInstanceHoldsItsLockAndSocketUntilItEnds)
{
    {
        InstanceChannel first (key, temp.folder);
        ASSERT_EQ (first.claimOrPassOn ("first"), Role::primary);

        // Only this user may connect or take the lock.
        EXPECT_EQ (modeOf (socketFile()), S_IFSOCK | 0600);
        EXPECT_EQ (modeOf (lockFile()), S_IFREG | 0600);
    }

    EXPECT_FALSE (existsOnDisk (socketFile()));
    EXPECT_TRUE (existsOnDisk (lockFile())); // kept: see InstanceChannel.h

    InstanceChannel next (key, temp.folder);
    EXPECT_EQ (next.claimOrPassOn ("next"), Role::primary);
}

TEST_F (InstanceChannelTest, ASecondStartHandsItsCommandLineToTheInstance)
{
    const auto instance = startInstance();

    const juce::String commandLines[] = {
        "--flash /home/dj/2CH_MIXER_UP.upd",
        "",
        juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                "e \"quoted\" \xe7\xae\x80\xe4\xbd\x93 \xed\x95\x9c\xea\xb5\xad "
                                "\xf0\x9f\x8e\x9b"),
        "two\nlines\tand a tab",
        juce::String::repeatedString ("x", InstanceChannel::maxMessageBytes),
    };

    for (const auto& commandLine : commandLines)
    {
        SCOPED_TRACE (commandLine.substring (0, 40).toStdString());
        received.clear();

        EXPECT_EQ (startAnother (commandLine), Role::passedOn);
        ASSERT_EQ (received.size(), 1u);
        EXPECT_EQ (received[0], commandLine);
    }

    EXPECT_TRUE (allOnMessageThread);
}

TEST_F (InstanceChannelTest, TheInstanceRefusesWhatNoStartSends)
{
    const auto instance = startInstance();

    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one byte over the limit", std::string (std::size_t (InstanceChannel::maxMessageBytes) + 1, 'x')},
        {"a stray continuation byte", "ab\x80"
                                      "cd"},
        {"a sequence cut short", "ab\xe4\xb8"},
        {"a NUL byte", std::string ("a\0b", 3)},
        {"an overlong form", "\xc0\xaf"},
        {"a surrogate", "\xed\xa0\x80"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RawClient client (socketFile());
        ASSERT_TRUE (client.connected());

        client.send (c.bytes);
        client.finish();
        EXPECT_EQ (client.answer(), RawClient::closedWithoutAnswer);
    }

    pumpFor (20);
    EXPECT_TRUE (received.empty());

    EXPECT_EQ (startAnother ("--flash"), Role::passedOn);
    EXPECT_EQ (received, std::vector<juce::String>{"--flash"});
}

TEST_F (InstanceChannelTest, ClientsThatNeverFinishDoNotHoldUpTheInstance)
{
    const auto instance = startInstance();
    std::vector<std::unique_ptr<RawClient>> silent;

    for (int i = 0; i < 64; ++i)
    {
        silent.push_back (std::make_unique<RawClient> (socketFile()));
        ASSERT_TRUE (silent.back()->connected());
        silent.back()->send ("half a command");
    }

    EXPECT_EQ (startAnother ("--flash"), Role::passedOn);
    EXPECT_EQ (received, std::vector<juce::String>{"--flash"});

    // The instance keeps only some of them open, and closed the oldest first.
    EXPECT_EQ (silent.front()->answer (2000), RawClient::closedWithoutAnswer);
}

TEST_F (InstanceChannelTest, TheInstanceMayEndFromInsideItsCallback)
{
    auto instance = std::make_unique<InstanceChannel> (key, temp.folder);
    ASSERT_EQ (instance->claimOrPassOn ("first"), Role::primary);

    instance->listen (
        [this, &instance] (const juce::String& commandLine)
        {
            received.push_back (commandLine);
            instance.reset();
        });

    EXPECT_EQ (startAnother ("quit"), Role::passedOn);
    EXPECT_EQ (received, std::vector<juce::String>{"quit"});
    EXPECT_EQ (instance, nullptr);
    EXPECT_FALSE (existsOnDisk (socketFile()));

    pumpFor (20);
    InstanceChannel next (key, temp.folder);
    EXPECT_EQ (next.claimOrPassOn ("next"), Role::primary);
}

TEST_F (InstanceChannelTest, ARunThatCrashedDoesNotBlockTheNextStart)
{
    ProcessRunner crashing (
        {helperExecutable(), instanceHelperFlag, temp.folder.getFullPathName(), key, "crashing"});
    ASSERT_TRUE (crashing.started());
    ASSERT_EQ (waitForLine (crashing, {"primary", "passedOn"}), "primary") << crashing.err();

    crashing.signal (SIGKILL);
    crashing.wait();
    ASSERT_TRUE (existsOnDisk (socketFile())); // left behind, as by a real crash

    const auto instance = startInstance();
    EXPECT_EQ (startAnother ("after the crash"), Role::passedOn);
    EXPECT_EQ (received, std::vector<juce::String>{"after the crash"});
}

TEST_F (InstanceChannelTest, StartsAtTheSameMomentMakeExactlyOneInstance)
{
    constexpr int rounds = 10;
    constexpr int starts = 2;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto barrier = temp.folder.getChildFile ("barrier" + juce::String (round));
        const int arrived = 0;
        ASSERT_TRUE (barrier.replaceWithData (&arrived, sizeof (arrived)));

        std::vector<std::unique_ptr<ProcessRunner>> helpers;

        for (int i = 0; i < starts; ++i)
            helpers.push_back (std::make_unique<ProcessRunner> (juce::StringArray{
                helperExecutable(), instanceHelperFlag, temp.folder.getFullPathName(), key,
                "start " + juce::String (i), barrier.getFullPathName(), juce::String (starts)}));

        std::vector<int> primaries;

        for (int i = 0; i < starts; ++i)
        {
            const auto role = waitForLine (*helpers[std::size_t (i)], {"primary", "passedOn"});
            ASSERT_TRUE (role.isNotEmpty()) << helpers[std::size_t (i)]->err();

            if (role == "primary")
                primaries.push_back (i);
        }

        ASSERT_EQ (primaries.size(), 1u);
        auto& primary = *helpers[std::size_t (primaries[0])];

        for (int i = 0; i < starts; ++i)
        {
            if (i == primaries[0])
                continue;

            EXPECT_EQ (helpers[std::size_t (i)]->wait(), 0);
            const auto line = "received:start " + juce::String (i);
            EXPECT_EQ (waitForLine (primary, {line}), line);
        }

        // Ended as the system ends it, the instance removes its socket.
        primary.signal (SIGTERM);
        EXPECT_EQ (primary.wait(), 0);
        EXPECT_FALSE (existsOnDisk (socketFile()));
    }
}

TEST_F (InstanceChannelTest, WhereTheChannelCannotBeSetUpEveryStartIsPrimary)
{
    // A folder whose path leaves no room for the socket's name in a socket address.
    auto longFolder = temp.folder;

    while (longFolder.getChildFile (key + ".sock").getFullPathName().getNumBytesAsUTF8() <
           sizeof (sockaddr_un::sun_path))
        longFolder = longFolder.getChildFile ("deeper");

    ASSERT_TRUE (longFolder.createDirectory());
    const auto inner = temp.folder.getChildFile ("inner");
    ASSERT_TRUE (inner.createDirectory());

    const struct
    {
        const char* what;
        juce::File folder;
        juce::String key;
    } cases[] = {
        {"no folder", juce::File(), key},
        {"a folder that does not exist", temp.folder.getChildFile ("missing"), key},
        {"a folder too long for a socket address", longFolder, key},
        {"a key that is not a file name", inner, "../" + key},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = temp.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();

        InstanceChannel first (c.key, c.folder);
        EXPECT_EQ (first.claimOrPassOn ("first", 50), Role::primary);
        first.listen ([this] (const juce::String& commandLine) { received.push_back (commandLine); });

        InstanceChannel second (c.key, c.folder);
        EXPECT_EQ (second.claimOrPassOn ("second", 50), Role::primary);

        // Nothing written anywhere.
        EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
    }
}

TEST_F (InstanceChannelTest, ASecondStartStepsBackWhileTheLockIsHeldEvenWithoutAnAnswer)
{
    // An instance that took the lock and hangs before it listens.
    const int lock = ::open (pathOf (lockFile()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (lock, 0);
    ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);

    InstanceChannel second (key, temp.folder);
    EXPECT_EQ (second.claimOrPassOn ("--flash", 50), Role::passedOn);

    ::close (lock);
}

TEST_F (InstanceChannelTest, ASecondStartWaitsForAnInstanceThatListensLate)
{
    // The instance has the lock but no socket yet when the second start comes.
    const int lock = ::open (pathOf (lockFile()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (lock, 0);
    ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);

    const int server = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE (server, 0);
    const auto address = addressOf (socketFile());

    Role role = Role::primary;
    std::thread start (
        [&]
        {
            InstanceChannel second (key, temp.folder);
            role = second.claimOrPassOn ("late", 10000);
        });

    // Long enough for the start's first attempts to find no socket.
    juce::Thread::sleep (100);

    std::string message;
    const bool listening =
        ::bind (server, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 &&
        ::listen (server, 4) == 0;
    EXPECT_TRUE (listening);
    pollfd waiting{server, POLLIN, 0};
    const int connection = listening && ::poll (&waiting, 1, 10000) == 1
                               ? ::accept4 (server, nullptr, nullptr, SOCK_CLOEXEC)
                               : -1;
    EXPECT_GE (connection, 0);

    if (connection >= 0)
    {
        const timeval limit{10, 0};
        ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        char buffer[64];

        for (ssize_t n; (n = ::recv (connection, buffer, sizeof (buffer), 0)) > 0;)
            message.append (buffer, std::size_t (n));

        const char acknowledgement = 0x06;
        ::send (connection, &acknowledgement, 1, MSG_NOSIGNAL);
    }

    start.join();
    EXPECT_EQ (message, "late");
    EXPECT_EQ (role, Role::passedOn);

    ::close (connection);
    ::close (server);
    ::close (lock);
}

TEST_F (InstanceChannelTest, AnotherUsersConnectionIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";

    const auto instance = startInstance();

    // Let the other user reach the socket at all: only the instance's own
    // check of its peer is left to refuse it.
    ASSERT_EQ (::chmod (pathOf (temp.folder).c_str(), 0755), 0);
    ASSERT_EQ (::chmod (pathOf (socketFile()).c_str(), 0666), 0);
    const auto address = addressOf (socketFile());

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // System calls only: the child of a process that may run threads.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (10);

        const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

        if (::connect (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
            ::_exit (11);

        const timeval limit{10, 0};
        ::setsockopt (s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof (limit));
        ::send (s, "--flash", 7, MSG_NOSIGNAL);
        ::shutdown (s, SHUT_WR);
        char answer = 0;
        const auto n = ::recv (s, &answer, 1, 0);
        ::_exit (n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
    }

    int status = 0;
    ASSERT_TRUE (pumpUntil ([&] { return ::waitpid (child, &status, WNOHANG) == child; }, 15000));
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0); // closed without an acknowledgement

    pumpFor (20);
    EXPECT_TRUE (received.empty());
}

// defaultFolder's rule: $XDG_RUNTIME_DIR when it is this user's own, else a
// folder of this user's in /tmp that nobody else can have prepared.
TEST (InstanceChannelFolder, ChoosesOnlyAFolderThatIsThisUsersAlone)
{
    enum class Chosen
    {
        runtimeDir,
        fallback,
        refused
    };

    const auto user = ::geteuid();
    const auto otherUser = uid_t (65534);

    const struct
    {
        const char* what;
        bool needsRoot;
        Chosen expected;
        // Prepares the case under base (base/run for the runtime dir, base/tmp
        // for /tmp); returns the runtime dir to pass.
        std::function<juce::String (const juce::File& base, const juce::File& fallback)> prepare;
    } cases[] = {
        {"a runtime dir of this user's", false, Chosen::runtimeDir,
         [] (auto& base, auto&)
         {
             makeFolder (base.getChildFile ("run"), 0700);
             return base.getChildFile ("run").getFullPathName();
         }},
        {"no runtime dir", false, Chosen::fallback, [] (auto&, auto&) { return juce::String(); }},
        {"a relative runtime dir", false, Chosen::fallback,
         [] (auto& base, auto&)
         {
             makeFolder (base.getChildFile ("run"), 0700);
             return juce::String ("run");
         }},
        {"a runtime dir others may write to", false, Chosen::fallback,
         [] (auto& base, auto&)
         {
             makeFolder (base.getChildFile ("run"), 0770);
             return base.getChildFile ("run").getFullPathName();
         }},
        {"a runtime dir that is a link", false, Chosen::fallback,
         [] (auto& base, auto&)
         {
             makeFolder (base.getChildFile ("run"), 0700);
             ::symlink (pathOf (base.getChildFile ("run")).c_str(),
                        pathOf (base.getChildFile ("link")).c_str());
             return base.getChildFile ("link").getFullPathName();
         }},
        {"a runtime dir that is a file", false, Chosen::fallback,
         [] (auto& base, auto&)
         {
             base.getChildFile ("run").create();
             return base.getChildFile ("run").getFullPathName();
         }},
        {"a runtime dir of another user's", true, Chosen::fallback,
         [otherUser] (auto& base, auto&)
         {
             makeFolder (base.getChildFile ("run"), 0700);
             ::chown (pathOf (base.getChildFile ("run")).c_str(), otherUser, otherUser);
             return base.getChildFile ("run").getFullPathName();
         }},
        {"a fallback of this user's from an earlier run", false, Chosen::fallback,
         [] (auto&, auto& fallback)
         {
             makeFolder (fallback, 0700);
             return juce::String();
         }},
        {"a fallback others may enter", false, Chosen::refused,
         [] (auto&, auto& fallback)
         {
             makeFolder (fallback, 0755);
             return juce::String();
         }},
        {"a fallback that is a link to a folder of this user's", false, Chosen::refused,
         [] (auto& base, auto& fallback)
         {
             makeFolder (base.getChildFile ("elsewhere"), 0700);
             ::symlink (pathOf (base.getChildFile ("elsewhere")).c_str(), pathOf (fallback).c_str());
             return juce::String();
         }},
        {"a fallback that is a file", false, Chosen::refused,
         [] (auto&, auto& fallback)
         {
             fallback.create();
             return juce::String();
         }},
        {"a fallback of another user's", true, Chosen::refused,
         [otherUser] (auto&, auto& fallback)
         {
             makeFolder (fallback, 0700);
             ::chown (pathOf (fallback).c_str(), otherUser, otherUser);
             return juce::String();
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && user != 0)
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": needs root to make another user's folder\n";
            continue;
        }

        const TempFolder temp;
        const auto tmp = temp.folder.getChildFile ("tmp");
        ASSERT_TRUE (tmp.createDirectory());
        const auto fallback = tmp.getChildFile ("ktrq4-" + juce::String (user));
        const auto runtimeDir = c.prepare (temp.folder, fallback);

        const auto chosen = InstanceChannel::chooseFolder (runtimeDir, tmp);

        switch (c.expected)
        {
            case Chosen::runtimeDir:
                EXPECT_EQ (chosen.getFullPathName(), runtimeDir);
                break;
            case Chosen::fallback:
                EXPECT_EQ (chosen.getFullPathName(), fallback.getFullPathName());
                EXPECT_EQ (modeOf (fallback), S_IFDIR | 0700);
                break;
            case Chosen::refused:
                EXPECT_TRUE (chosen.getFullPathName().isEmpty()) << chosen.getFullPathName();
                break;
        }
    }
}
} // namespace
