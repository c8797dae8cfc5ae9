// Starts a window program on the current X display and measures its start-up:
// the time from just before exec to the first frame of its window on the
// screen, and its resident memory once the window has painted and settled.
//
//   ktrq4_startup_probe [options] -- PROGRAM [ARGUMENTS...]
//
//   --colour RRGGBB   the colour that marks the first frame (default eaeaea)
//   --pixel X,Y       the pixel of the window to watch; a negative coordinate
//                     counts from the right or bottom edge (default 2,-3)
//   --settle-ms N     how long the window is left alone before memory is read
//                     (default 500)
//   --timeout-ms N    how long to wait for the first frame (default 20000)
//   --log FILE        the program's stdout and stderr (default /dev/null)
//   --dump PREFIX     writes the window as PREFIX-first.ppm at the first frame
//                     and PREFIX-settled.ppm after settling
//
// The window is the first viewable top-level window whose _NET_WM_PID is the
// program's; without a window manager it is a child of the root window and its
// contents are the client area. The watched pixel is read with XGetImage about
// once a millisecond, so the first frame is seen within about a millisecond of
// the server having it. The process is then ended with SIGTERM (SIGKILL after
// 3 s), by its process id.
//
// Prints one line of key=value pairs on stdout; times in milliseconds, memory
// in kB as /proc/PID/status gives it. Exit status 0 when a first frame was
// seen, 1 otherwise.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Options
{
    std::uint32_t colour = 0xeaeaea;
    int pixelX = 2, pixelY = -3;
    long settleMs = 500;
    long timeoutMs = 20000;
    std::string log = "/dev/null";
    std::string dumpPrefix;
    std::vector<char*> command;
};

[[noreturn]] void usage (const char* message)
{
    std::fprintf (stderr, "ktrq4_startup_probe: %s\n", message);
    std::fprintf (stderr, "usage: ktrq4_startup_probe [--colour RRGGBB] [--pixel X,Y] [--settle-ms N] "
                          "[--timeout-ms N] [--log FILE] [--dump PREFIX] -- PROGRAM [ARGUMENTS...]\n");
    std::exit (2);
}

long parseNumber (const char* text, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol (text, &end, 10);

    if (errno != 0 || end == text || *end != '\0')
        usage (what);

    return value;
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    int i = 1;

    for (; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg == "--")
        {
            ++i;
            break;
        }

        if (i + 1 >= argc)
            usage (("missing value for " + arg).c_str());

        const char* value = argv[++i];

        if (arg == "--colour")
        {
            char* end = nullptr;
            const auto colour = std::strtoul (value, &end, 16);

            if (std::strlen (value) != 6 || *end != '\0')
                usage ("--colour takes six hex digits");

            options.colour = std::uint32_t (colour);
        }
        else if (arg == "--pixel")
        {
            if (std::sscanf (value, "%d,%d", &options.pixelX, &options.pixelY) != 2)
                usage ("--pixel takes X,Y");
        }
        else if (arg == "--settle-ms")
            options.settleMs = parseNumber (value, "--settle-ms takes a number");
        else if (arg == "--timeout-ms")
            options.timeoutMs = parseNumber (value, "--timeout-ms takes a number");
        else if (arg == "--log")
            options.log = value;
        else if (arg == "--dump")
            options.dumpPrefix = value;
        else
            usage (("unknown option " + arg).c_str());
    }

    for (; i < argc; ++i)
        options.command.push_back (argv[i]);

    if (options.command.empty())
        usage ("no program given");

    options.command.push_back (nullptr);
    return options;
}

std::int64_t nowNs()
{
    timespec t{};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return std::int64_t (t.tv_sec) * 1000000000 + t.tv_nsec;
}

double msBetween (std::int64_t from, std::int64_t to)
{
    return double (to - from) / 1.0e6;
}

void sleepUntil (std::int64_t ns)
{
    timespec t{};
    t.tv_sec = time_t (ns / 1000000000);
    t.tv_nsec = long (ns % 1000000000);

    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR)
    {
    }
}

// Windows vanish while they are looked at (a program may destroy and remake its
// window): every X error is noted here and the call that caused it is treated
// as having found nothing.
int lastXError = 0;

int noteXError (Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

/** One channel of a pixel, scaled to eight bits, from the visual's mask. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;

    while (((mask >> shift) & 1) == 0)
        ++shift;

    const unsigned long maximum = mask >> shift;
    return std::uint32_t (((pixel & mask) >> shift) * 255 / maximum);
}

class Display11
{
public:
    Display11()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        // The program must not inherit the probe's connection.
        fcntl (ConnectionNumber (display), F_SETFD, FD_CLOEXEC);
        XSetErrorHandler (noteXError);
        pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    }

    ~Display11()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    /** The viewable top-level windows of a process, in stacking order. */
    std::vector<Window> viewableWindowsOf (pid_t pid)
    {
        std::vector<Window> found;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        lastXError = 0;

        if (!XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &count))
            return found;

        for (unsigned int i = 0; i < count; ++i)
            if (pidOf (children[i]) == long (pid) && isViewable (children[i]))
                found.push_back (children[i]);

        if (children != nullptr)
            XFree (children);

        return found;
    }

    bool isViewable (Window window)
    {
        XWindowAttributes attributes{};
        lastXError = 0;
        return XGetWindowAttributes (display, window, &attributes) && lastXError == 0 &&
               attributes.map_state == IsViewable;
    }

    bool size (Window window, int& width, int& height)
    {
        XWindowAttributes attributes{};
        lastXError = 0;

        if (!XGetWindowAttributes (display, window, &attributes) || lastXError != 0)
            return false;

        width = attributes.width;
        height = attributes.height;
        return true;
    }

    /** Whether the pixel (negative coordinates from the far edges) shows the colour. */
    bool pixelIs (Window window, int x, int y, std::uint32_t colour)
    {
        XWindowAttributes attributes{};
        lastXError = 0;

        if (!XGetWindowAttributes (display, window, &attributes) || lastXError != 0 ||
            attributes.map_state != IsViewable)
            return false;

        const int px = x < 0 ? attributes.width + x : x;
        const int py = y < 0 ? attributes.height + y : y;

        if (px < 0 || py < 0 || px >= attributes.width || py >= attributes.height)
            return false;

        XImage* image = XGetImage (display, window, px, py, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr || lastXError != 0)
        {
            if (image != nullptr)
                XDestroyImage (image);

            return false;
        }

        const auto rgb = toRgb (XGetPixel (image, 0, 0), attributes.visual);
        XDestroyImage (image);
        return rgb == colour;
    }

    /** Writes the whole window as a binary PPM. */
    bool dump (Window window, const std::string& path)
    {
        XWindowAttributes attributes{};
        lastXError = 0;

        if (!XGetWindowAttributes (display, window, &attributes) || lastXError != 0)
            return false;

        XImage* image = XGetImage (display, window, 0, 0, unsigned (attributes.width),
                                   unsigned (attributes.height), AllPlanes, ZPixmap);

        if (image == nullptr || lastXError != 0)
            return false;

        std::ofstream out (path, std::ios::binary);
        out << "P6\n" << attributes.width << ' ' << attributes.height << "\n255\n";

        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto rgb = toRgb (XGetPixel (image, x, y), attributes.visual);
                const char bytes[3] = {char (rgb >> 16), char (rgb >> 8), char (rgb)};
                out.write (bytes, 3);
            }

        XDestroyImage (image);
        return bool (out);
    }

private:
    long pidOf (Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        lastXError = 0;

        if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                &after, &data) == Success &&
            lastXError == 0 && type == XA_CARDINAL && format == 32 && items == 1 && data != nullptr)
            pid = *reinterpret_cast<const long*> (data); // Xlib hands 32-bit items over as longs

        if (data != nullptr)
            XFree (data);

        return pid;
    }

    static std::uint32_t toRgb (unsigned long pixel, const Visual* visual)
    {
        return (channel (pixel, visual->red_mask) << 16) | (channel (pixel, visual->green_mask) << 8) |
               channel (pixel, visual->blue_mask);
    }

    Display* display = nullptr;
    Atom pidAtom = None;
};

/** Starts the program; its start time is taken in the child just before exec. */
pid_t startProgram (const Options& options, std::int64_t& startNs)
{
    int timePipe[2];

    if (pipe2 (timePipe, O_CLOEXEC) != 0)
        return -1;

    const pid_t pid = fork();

    if (pid == 0)
    {
        const int in = open ("/dev/null", O_RDONLY);
        const int out = open (options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

        if (in < 0 || out < 0)
            _exit (127);

        dup2 (in, 0);
        dup2 (out, 1);
        dup2 (out, 2);
        close (timePipe[0]);

        const std::int64_t start = nowNs();

        if (write (timePipe[1], &start, sizeof start) != ssize_t (sizeof start))
            _exit (127);

        execv (options.command[0], options.command.data());
        _exit (127);
    }

    close (timePipe[1]);
    startNs = 0;

    if (pid > 0 && read (timePipe[0], &startNs, sizeof startNs) != ssize_t (sizeof startNs))
        startNs = 0;

    close (timePipe[0]);
    return pid;
}

/** The fields of /proc/PID/status that tell resident memory, in kB. */
std::string memoryOf (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line, result;

    for (const auto* field : {"VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"})
    {
        status.clear();
        status.seekg (0);

        while (std::getline (status, line))
        {
            if (line.rfind (std::string (field) + ":", 0) == 0)
            {
                std::string key = field;

                for (auto& c : key)
                    c = char (std::tolower (static_cast<unsigned char> (c)));

                result += " " + key +
                          "_kb=" + std::to_string (std::strtol (line.c_str() + key.size() + 1, nullptr, 10));
                break;
            }
        }
    }

    return result;
}

/** Ends the process by its id: SIGTERM, then SIGKILL when it is still there after 3 s. */
std::string endProgram (pid_t pid)
{
    int status = 0;

    if (waitpid (pid, &status, WNOHANG) == pid)
        return "ended=before";

    kill (pid, SIGTERM);
    const auto deadline = nowNs() + 3000000000LL;

    while (nowNs() < deadline)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? "ended=exit" + std::to_string (WEXITSTATUS (status))
                                      : "ended=signal" + std::to_string (WTERMSIG (status));

        sleepUntil (nowNs() + 5000000);
    }

    kill (pid, SIGKILL);
    waitpid (pid, &status, 0);
    return "ended=killed";
}

bool hasEnded (pid_t pid, int& status)
{
    return waitpid (pid, &status, WNOHANG) == pid;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    Display11 x;

    if (!x.isOpen())
    {
        std::fprintf (stderr, "ktrq4_startup_probe: cannot open the X display\n");
        return 1;
    }

    std::int64_t startNs = 0;
    const pid_t pid = startProgram (options, startNs);

    if (pid < 0 || startNs == 0)
    {
        std::fprintf (stderr, "ktrq4_startup_probe: cannot start %s\n", options.command[0]);
        return 1;
    }

    std::int64_t mappedNs = 0, frameNs = 0;
    Window window = 0;
    std::set<Window> windowsSeen;
    int status = 0;
    bool ended = false;
    const auto deadline = startNs + options.timeoutMs * 1000000;

    while (nowNs() < deadline)
    {
        sleepUntil (nowNs() + 1000000);

        if (hasEnded (pid, status))
        {
            ended = true;
            break;
        }

        for (const auto candidate : x.viewableWindowsOf (pid))
        {
            windowsSeen.insert (candidate);

            if (mappedNs == 0)
                mappedNs = nowNs();

            if (x.pixelIs (candidate, options.pixelX, options.pixelY, options.colour))
            {
                frameNs = nowNs();
                window = candidate;
                break;
            }
        }

        if (frameNs != 0)
            break;
    }

    if (frameNs == 0)
    {
        std::fprintf (stderr, "ktrq4_startup_probe: %s\n",
                      ended ? "the program ended before its first frame" : "no first frame in time");

        if (!ended)
            std::fprintf (stderr, "ktrq4_startup_probe: %s\n", endProgram (pid).c_str());

        return 1;
    }

    if (!options.dumpPrefix.empty())
        x.dump (window, options.dumpPrefix + "-first.ppm");

    // Left alone to settle; the process must stay up through it.
    const auto settledAt = frameNs + options.settleMs * 1000000;

    while (nowNs() < settledAt && !ended)
    {
        sleepUntil (std::min (settledAt, nowNs() + 10000000));
        ended = hasEnded (pid, status);
    }

    if (ended)
    {
        std::fprintf (stderr, "ktrq4_startup_probe: the program ended while settling\n");
        return 1;
    }

    const auto memory = memoryOf (pid);
    int width = 0, height = 0;
    const bool stillShown = x.size (window, width, height) && x.isViewable (window);

    if (!options.dumpPrefix.empty())
        x.dump (window, options.dumpPrefix + "-settled.ppm");

    // Windows the process showed after the first frame count as well.
    for (const auto later : x.viewableWindowsOf (pid))
        windowsSeen.insert (later);

    std::printf ("pid=%d window=0x%lx size=%dx%d mapped_ms=%.2f frame_ms=%.2f windows=%zu still_shown=%d%s",
                 int (pid), (unsigned long) window, width, height, msBetween (startNs, mappedNs),
                 msBetween (startNs, frameNs), windowsSeen.size(), stillShown ? 1 : 0, memory.c_str());
    std::printf (" %s\n", endProgram (pid).c_str());
    return 0;
}
