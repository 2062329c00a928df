// Runs saved inputs through a fuzz target without the fuzzing engine: used where
// the target is built without libFuzzer, so the regression inputs run as ordinary
// tests in every build. Arguments are files or folders of files. An input that
// takes longer than the time limit aborts the run: a hang fails fast.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
constexpr unsigned secondsPerInput = 20;
const char* current = "";

void onAlarm (int)
{
    const char prefix[] = "input took too long (a hang): ";
    (void) ! ::write (2, prefix, sizeof prefix - 1);
    (void) ! ::write (2, current, std::char_traits<char>::length (current));
    (void) ! ::write (2, "\n", 1);
    std::_Exit (1);
}
} // namespace

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path arg (argv[i]);
        if (fs::is_directory (arg))
        {
            for (const auto& entry : fs::directory_iterator (arg))
                if (entry.is_regular_file())
                    inputs.push_back (entry.path());
        }
        else
            inputs.push_back (arg);
    }
    std::sort (inputs.begin(), inputs.end());

    std::signal (SIGALRM, onAlarm);
    for (const auto& path : inputs)
    {
        std::ifstream in (path, std::ios::binary);
        if (! in)
        {
            std::fprintf (stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        const std::string name = path.string();
        current = name.c_str();
        ::alarm (secondsPerInput);
        LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
        ::alarm (0);
    }
    std::printf ("%zu inputs ran\n", inputs.size());
    return 0;
}
