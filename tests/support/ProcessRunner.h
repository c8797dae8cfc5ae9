/*
 * Starts a child process with posix_spawn, with stdin read from /dev/null and stdout and stderr
 * written to two temporary files of their own. A test can then signal the child, wait for it and
 * read each stream apart. wait reaps the child by polling waitpid until it exits or time runs out,
 * and remembers the status. The destructor kills and reaps a child that wait never saw end. out
 * and err read whole files, so they show what the child has written so far.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/** Runs a program with its stdout and stderr in files of their own, so that a
    test can read each and send the process signals while it runs. */
class ProcessRunner
{
public:
    /* posix_spawn does not search PATH, so command[0] must be a path to the program. argv points
       into the strings of args, which stay alive until the spawn call returns. */
    explicit ProcessRunner (const juce::StringArray& command)
    {
        juce::StringArray args (command);
        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, outFile.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, 2, errFile.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);

        /* If the spawn fails, pid stays -1, so started() reports false and the destructor sends no
           signal. */
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~ProcessRunner()
    {
        /* Killing and reaping here keeps a running or zombie child from outliving the test. */
        if (pid > 0 && !exited)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }
    void signal (int sig) { ::kill (pid, sig); }

    /** Waits for the process to end; its exit status, or -1 when it did not end in time. */
    int wait (int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (!exited && juce::Time::getMillisecondCounterHiRes() < end)
        {
            int status = 0;

            /* WNOHANG makes waitpid return at once while the child runs, so the loop can give up
               when the deadline passes. */
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                /* A death by signal maps to 128 plus the signal number, as shells report it.
                   SIGKILL (9) gives 137. */
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
            else
            {
                juce::Thread::sleep (5);
            }
        }

        /* -1 on timeout cannot collide with a real status, which lies between 0 and 255 here. */
        return exited ? exitCode : -1;
    }

    juce::String out() const { return outFile.getFile().loadFileAsString(); }
    juce::String err() const { return errFile.getFile().loadFileAsString(); }

private:
    juce::TemporaryFile outFile{".out"}, errFile{".err"};
    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;
};
