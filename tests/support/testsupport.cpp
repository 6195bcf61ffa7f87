/*
 * Shared helpers for the tests that build shell commands with shellQuote and run them through
 * runCapture, which uses popen and so /bin/sh. Test clips and the test DVD are made only when
 * missing, in the folder named by TRELLUM_TEST_CLIPS, so later runs and other test processes reuse
 * them. Because clips are cached by file name alone, a name must encode every setting that
 * differs. A clip is written under a per-process partial name and renamed into place, so processes
 * sharing the cache never read half a file. isolateEngine changes the process environment, which
 * every later engine start in the same test program inherits.
 */
#include "support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace trellum::test {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder
    // with owner-only permissions. std::string::data() is writable, so the final name can be read
    // back from pattern.
    std::string pattern = "/tmp/trellum-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing, for example when the folder is
    // already gone or an entry cannot be removed.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string shellQuote(const std::string& word)
{
    // Inside single quotes sh takes every character literally except another single quote. Each '
    // therefore becomes '\'' (close, escaped quote, reopen). For example, it's becomes 'it'\''s',
    // and an empty word becomes ''.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string runCapture(const std::string& command, int* status)
{
    // popen captures only standard output. The callers that need error text add 2>&1 to their
    // commands themselves.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return {};
    }
    std::string out;
    char buffer[4096];
    size_t n;
    // The pipe is read to its end before pclose waits, so the child cannot stall on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string makeClip(const ClipSpec& clipSpec)
{
    const fs::path folder = TRELLUM_TEST_CLIPS;
    fs::create_directories(folder);
    const fs::path target = folder / clipSpec.name;
    // The cache is looked up by file name only. A spec with other settings but the same name gets
    // the old clip back.
    if (fs::exists(target))
        return target.string();

    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -loglevel error -y";
    // A width above 0 adds a video test-pattern input, and a sample rate above 0 adds a 440 Hz
    // sine input. With both at 0, extraArgs alone must supply the inputs, as makeTurnedClip does.
    if (clipSpec.width > 0)
        cmd << " -f lavfi -i testsrc2=size=" << clipSpec.width << "x" << clipSpec.height
            << ":rate=" << clipSpec.frameRate << ":duration=" << clipSpec.seconds;
    if (clipSpec.sampleRate > 0)
        cmd << " -f lavfi -i sine=frequency=440:sample_rate=" << clipSpec.sampleRate
            << ":duration=" << clipSpec.seconds;
    // The sine source is mono, so -ac is added only to ask for more than one channel.
    if (clipSpec.sampleRate > 0 && clipSpec.channels > 1)
        cmd << " -ac " << clipSpec.channels;
    cmd << " " << clipSpec.extraArgs;
    // Write beside the target and rename, so that tests running at once never see half a clip.
    const std::string partial =
        target.string() + ".part" + std::to_string(getpid()) + target.extension().string();
    cmd << " " << shellQuote(partial) << " 2>&1";
    int status = 0;
    const std::string log = runCapture(cmd.str(), &status);
    // The exception carries ffmpeg's standard output and error together, through the 2>&1 added
    // above.
    if (status != 0)
        throw std::runtime_error("ffmpeg could not make " + clipSpec.name + ": " + log);
    // The rename stays within one folder, and a target made meanwhile by another process is
    // replaced.
    fs::rename(partial, target);
    return target.string();
}

std::string makeTurnedClip(int degrees)
{
    ClipSpec clipSpec;
    // The upright clip has one name for every angle, so it is made once. With width and sample
    // rate at 0, only the filter graph in extraArgs is used: two hstacks of 160x90 colours, then a
    // vstack, giving 320x180.
    clipSpec.name = "quarters-320x180.mp4";
    clipSpec.seconds = 1.0;
    clipSpec.width = 0;
    clipSpec.sampleRate = 0;
    clipSpec.extraArgs = "-f lavfi -i 'color=red:s=160x90:d=1[a];color=lime:s=160x90:d=1[b];"
                         "color=blue:s=160x90:d=1[c];color=white:s=160x90:d=1[d];"
                         "[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack' "
                         "-c:v libx264 -pix_fmt yuv420p";
    // The upright clip is made first because the second call reads it as its input.
    const std::string upright = makeClip(clipSpec);
    // The tool drops the rotate tag when it encodes; it keeps it when it copies.
    clipSpec.name = "quarters-turned-" + std::to_string(degrees) + ".mp4";
    // Width and sample rate are still 0, so the upright clip is the only input. Stream copy keeps
    // the rotate tag, and the degrees in the name give each angle its own cache entry.
    clipSpec.extraArgs =
        "-i " + shellQuote(upright) + " -c copy -metadata:s:v rotate=" + std::to_string(degrees);
    return makeClip(clipSpec);
}

std::string makeTestDvd()
{
    const fs::path target = fs::path(TRELLUM_TEST_CLIPS) / "dvd";
    // The presence of VIDEO_TS is the test, not the folder itself, so a folder left without it is
    // made again.
    if (fs::exists(target / "VIDEO_TS"))
        return target.string();
    fs::create_directories(target.parent_path());
    int status = 0;
    // Both the script and the target are quoted for the shell. 2>&1 puts the script's errors into
    // the log used below.
    const std::string log = runCapture(
        shellQuote(TRELLUM_TEST_DVD_SCRIPT) + " " + shellQuote(target.string()) + " 2>&1", &status);
    // A test running at the same time may have made it first.
    if (status != 0 && !fs::exists(target / "VIDEO_TS"))
        throw std::runtime_error("could not make the test DVD: " + log);
    return target.string();
}

std::string engineBinary()
{
    return TRELLUM_ENGINE_BIN;
}
std::string appBinary()
{
    return TRELLUM_APP_BIN;
}

std::string isolateEngine(const TempDir& dir)
{
    // Each test gets its own engine path. runningProgramArguments matches processes by their
    // executable path, so a search for this copy finds no other test's engine.
    const std::string copy = dir.file("trellum-engine");
    fs::copy_file(engineBinary(), copy, fs::copy_options::overwrite_existing);
    fs::create_directories(dir.file("home"));
    // Both variables are overwritten and stay set after dir is gone, so later tests in the same
    // program see them until they set their own.
    setenv("TRELLUM_ENGINE", copy.c_str(), 1);
    setenv("TRELLUM_HOME", (dir.file("home") + "/").c_str(), 1);
    return copy;
}

std::map<std::string, std::string> probeWithFfprobe(const std::string& file)
{
    int status = 0;
    // "-of flat" prints one key=value per line; the parser below depends on that.
    const std::string out = runCapture(
        "ffprobe -v error -show_entries "
        "format=duration,format_name:stream=codec_type,codec_name,width,height,r_frame_rate,"
        "sample_rate,channels -of flat " +
            shellQuote(file),
        &status);
    std::map<std::string, std::string> result;
    // A failed probe returns an empty map, without even a "streams" entry.
    if (status != 0)
        return result;
    // Lines look like: streams.stream.0.codec_name="h263" or format.duration="2.000000".
    std::map<int, std::map<std::string, std::string>> streams;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // Quoted values such as "h263" lose their quotes; unquoted numbers are kept as they are.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key.rfind("format.", 0) == 0) {
            result[key] = value;
        } else if (key.rfind("streams.stream.", 0) == 0) {
            // 15 is the length of "streams.stream.". The rest "0.codec_name" gives index 0 and
            // field "codec_name". std::map keeps indices in order, so "first" below means the
            // lowest index.
            const std::string rest = key.substr(15);
            const auto dot = rest.find('.');
            streams[std::stoi(rest.substr(0, dot))][rest.substr(dot + 1)] = value;
        }
    }
    // The count takes in every stream index seen, of any type.
    result["streams"] = std::to_string(streams.size());
    for (auto& [index, fields] : streams) {
        // The prefix is chosen before the type check; streams that are neither video nor audio are
        // skipped next.
        const std::string prefix = fields["codec_type"] == "video" ? "v." : "a.";
        if (fields["codec_type"] != "video" && fields["codec_type"] != "audio")
            continue;
        // A kind whose codec_name is already stored was filled by a lower-indexed stream, so later
        // streams of that kind are ignored.
        if (result.count(prefix + "codec_name"))
            continue; // the first stream of each kind
        for (auto& [k, v] : fields)
            result[prefix + k] = v;
    }
    return result;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, because nothing is extracted from its
    // buffer.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // trunc keeps a shorter write from leaving the old file's tail behind. Write errors are not
    // reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string runningProgramArguments(const std::string& programPath)
{
    namespace fs = std::filesystem;
    // The do-while scans /proc at least once, even if the deadline had already passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            // Processes whose exe link cannot be read, such as other users' processes, set error
            // and are skipped. So are processes running any other program.
            if (fs::read_symlink(entry.path() / "exe", error) != programPath || error)
                continue;
            std::string text = readFile(entry.path() / "cmdline");
            // cmdline separates and ends arguments with NUL, so the joined text has a trailing
            // blank. Arguments that hold blanks can no longer be told apart.
            std::replace(text.begin(), text.end(), '\0', ' ');
            // An empty cmdline means the arguments are not visible yet, so the scan goes on and is
            // retried 5 ms later.
            if (!text.empty())
                return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    // No matching process with arguments within two seconds gives an empty string.
    return {};
}

} // namespace trellum::test
