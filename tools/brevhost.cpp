// brevhost: a command-line VST3 host for offline rendering, state files and
// editor screenshots. See `brevhost help`.

#include "HostSession.h"
#include "QuietX11.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

using namespace brevhost;

namespace
{
// Printed in full for help and after every argument error, so it documents each option parse
// accepts and the checks that runCompare applies.
const char* usageText = R"(usage: brevhost <command> <bundle.vst3> [options]
       brevhost compare <a.wav> <b.wav> [--max-diff-db D]

commands:
  info         print the description, buses and parameters (JSON)
  render       render audio to a WAV file
  state        write the plug-in state to a file
  screenshot   open the editor (on Linux it needs an X display) and write a PNG

options (all commands):
  --rate R             sample rate (48000)
  --block B            host block size (512)
  --state-in FILE      restore this state first (a state this tool wrote, or the
                       plug-in's own state block, e.g. from brevakin_presets)
  --set "Name=Value"   set a parameter by its name; Value is read as typed into
                       its box ("800", "2 kHz", "50 %", "-6 dB", a list entry,
                       "on"/"off"), or "#x" for a normalised value (repeatable)
  --bpm X --sig N/D --ppq P --play
                       transport: tempo (120), time signature (4/4),
                       start position in quarter notes (0), playing (stopped)
  --ppq-ticks N        report the position rounded to 1/N quarter note, as many
                       DAWs do (e.g. 960 or 1920; exact by default)
  --ppq-jitter S       report it off by a random amount of up to S samples
  --tempo-at P:X       from position P (quarter notes) on, play at X BPM, also
                       inside a block, which reports its first sample's tempo
                       as hosts do (repeatable, in order of position)
render:
  --out FILE.wav       output file
  --seconds S          length (2)
  --note "T,N,V,D"     a note at T seconds, MIDI note N, velocity V (1..127),
                       lasting D seconds (repeatable)
  --cc "T,C,V"         a controller C with value V at T seconds (repeatable)
  --state-out FILE     write the state after rendering
state:
  --out FILE           output file
screenshot:
  --out FILE.png       output file
  --size WxH           ask for this window size, as a host resizing the window
                       would (the plug-in's limits apply)
  --wait MS            time to let the window animate before the shot (1500)
  --click X,Y          a left click at window coordinates, before the shot (repeatable)
  --drag X1,Y1,X2,Y2   a left-button drag at window coordinates (repeatable)
  --key KEYS           key presses, as xdotool names them ("Down Right Return")
  --type TEXT          text typed on the keyboard
  --host-set "Name=Value"
                       set a parameter through the host while the window is open
  --pause MS           keep the window open (audio running) for MS milliseconds
  --shot FILE.png      a screenshot at this point (before the last one, --out)
                       (clicks, drags, keys, text, host changes, pauses and shots
                       run in the order given)
  --state-out FILE     write the state after the interaction
  Prints the window size, then each parameter that the interaction changed as
  the host sees it: changed NAME: OLD TEXT -> NEW TEXT
compare:
  Prints the two files' lengths and levels and the level of their difference
  (dB of full scale). Fails (exit 1) unless both have the same rate, channels and
  length, the same RMS level to 0.01 dB, a level above -60 dB, and a difference
  whose peak stays below D dB (-120).
)";

// Filled in one pass by parse. The defaults match those the usage text states; an empty string
// means the option was not given.
struct Options
{
    juce::String command, bundle, out, stateIn, stateOut;
    double rate = 48000.0;
    int block = 512;
    double seconds = 2.0;
    int waitMs = 1500;
    // Zero means no size was asked for. runScreenshot resizes only when both are positive.
    int width = 0, height = 0;
    juce::StringArray sets, notes, ccs;
    // Interactive options are kept as raw pairs in command-line order, because runScreenshot
    // replays them in that order, so clicks, keys, pauses and shots interleave as written.
    std::vector<std::pair<juce::String, juce::String>> actions; // option, value: in command-line order
    // Copied whole into the session by applyCommon, tempo map included.
    Transport transport;
};

// Exit code 2 marks a usage or setup error, which keeps it apart from the 1 that runCompare
// returns for files that differ.
[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "brevhost: " << message << std::endl;
    std::exit (2);
}

// args[0] is the command and args[1] the bundle; options start at index 2. A single-valued option
// given twice keeps its last value, while repeatable ones accumulate.
Options parse (const juce::StringArray& args)
{
    if (args.size() < 2)
        fail (juce::String ("missing arguments\n") + usageText);

    Options o;
    o.command = args[0];
    o.bundle = args[1];
    for (int i = 2; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Consumes the following argument by advancing the loop index, so the for loop does not
        // visit a value again as an option.
        auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail ("option " + a + " needs a value");
            return args[++i];
        };

        if (a == "--rate")
            o.rate = next().getDoubleValue();
        else if (a == "--block")
            o.block = next().getIntValue();
        else if (a == "--state-in")
            o.stateIn = next();
        else if (a == "--state-out")
            o.stateOut = next();
        else if (a == "--set")
            o.sets.add (next());
        else if (a == "--bpm")
            o.transport.bpm = next().getDoubleValue();
        else if (a == "--sig")
        {
            const auto s = next();
            // "--sig 6/8" gives numerator 6 and denominator 8.
            o.transport.numerator = s.upToFirstOccurrenceOf ("/", false, false).getIntValue();
            o.transport.denominator = s.fromFirstOccurrenceOf ("/", false, false).getIntValue();
        }
        else if (a == "--ppq")
            o.transport.ppq = next().getDoubleValue();
        else if (a == "--play")
            o.transport.playing = true;
        else if (a == "--ppq-ticks")
            o.transport.ticksPerQuarter = next().getIntValue();
        else if (a == "--ppq-jitter")
            o.transport.jitterSamples = next().getDoubleValue();
        else if (a == "--tempo-at")
        {
            const auto s = next();
            // "--tempo-at 16:90" adds a change to 90 BPM at quarter note 16. Entries are appended
            // in the order given; the order is checked after the loop.
            o.transport.tempoMap.push_back ({ s.upToFirstOccurrenceOf (":", false, false).getDoubleValue(),
                                              s.fromFirstOccurrenceOf (":", false, false).getDoubleValue() });
        }
        else if (a == "--out")
            o.out = next();
        else if (a == "--seconds")
            o.seconds = next().getDoubleValue();
        else if (a == "--note")
            o.notes.add (next());
        else if (a == "--cc")
            o.ccs.add (next());
        else if (a == "--wait")
            o.waitMs = next().getIntValue();
        else if (a == "--click" || a == "--drag" || a == "--key" || a == "--type" || a == "--host-set" || a == "--pause"
                 || a == "--shot")
            o.actions.emplace_back (a, next());
        else if (a == "--size")
        {
            const auto s = next();
            // The split ignores case, so "800X600" also yields 800 and 600.
            o.width = s.upToFirstOccurrenceOf ("x", false, true).getIntValue();
            o.height = s.fromFirstOccurrenceOf ("x", false, true).getIntValue();
        }
        else
            fail ("unknown option " + a);
    }

    // Checked only after every option is read, so the order of options does not matter.
    if (o.rate <= 0.0 || o.block <= 0)
        fail ("--rate and --block must be positive");
    // Written as a negated comparison so that a NaN jitter is rejected too.
    if (o.transport.ticksPerQuarter < 0 || ! (o.transport.jitterSamples >= 0.0))
        fail ("--ppq-ticks and --ppq-jitter must not be negative");
    // Each tempo must be positive, and each position strictly after the one before. The negated
    // comparisons also reject NaN, and two changes at the same position fail.
    for (size_t k = 0; k < o.transport.tempoMap.size(); ++k)
        if (! (o.transport.tempoMap[k].bpm > 0.0)
            || (k > 0 && ! (o.transport.tempoMap[k].ppq > o.transport.tempoMap[k - 1].ppq)))
            fail ("--tempo-at needs a positive tempo, in order of position");
    return o;
}

// Quotes and escapes a string as a JSON literal by serialising a string var.
juce::String jsonString (const juce::String& s)
{
    return juce::JSON::toString (juce::var (s));
}

// Writes the JSON by hand to stdout. Strings go through jsonString, while numbers and booleans are
// printed raw.
void printInfo (HostSession& session)
{
    auto& p = session.plugin();
    const auto& d = session.description();
    std::cout << "{\n";
    std::cout << "  \"name\": " << jsonString (d.name) << ",\n";
    std::cout << "  \"manufacturer\": " << jsonString (d.manufacturerName) << ",\n";
    std::cout << "  \"version\": " << jsonString (d.version) << ",\n";
    std::cout << "  \"category\": " << jsonString (d.category) << ",\n";
    std::cout << "  \"isInstrument\": " << (d.isInstrument ? "true" : "false") << ",\n";
    std::cout << "  \"acceptsMidi\": " << (p.acceptsMidi() ? "true" : "false") << ",\n";
    std::cout << "  \"producesMidi\": " << (p.producesMidi() ? "true" : "false") << ",\n";
    std::cout << "  \"tailSeconds\": " << p.getTailLengthSeconds() << ",\n";
    std::cout << "  \"latencySamples\": " << p.getLatencySamples() << ",\n";
    std::cout << "  \"numPrograms\": " << p.getNumPrograms() << ",\n";
    // Only program 0's name is reported, whatever numPrograms says.
    std::cout << "  \"programName\": " << jsonString (p.getProgramName (0)) << ",\n";

    // Prints ", " before every bus except the first.
    auto printBuses = [&] (bool isInput)
    {
        std::cout << "  \"" << (isInput ? "inputs" : "outputs") << "\": [";
        for (int b = 0; b < p.getBusCount (isInput); ++b)
        {
            auto* bus = p.getBus (isInput, b);
            std::cout << (b ? ", " : "") << "{\"name\": " << jsonString (bus->getName())
                      << ", \"channels\": " << bus->getNumberOfChannels() << "}";
        }
        std::cout << "],\n";
    };
    printBuses (true);
    printBuses (false);

    std::cout << "  \"parameters\": [\n";
    const auto& params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* par = params[i];
        // Each parameter's index is its position in getParameters, and "value" is the normalised
        // value the host sees.
        std::cout << "    {\"index\": " << i << ", \"name\": " << jsonString (par->getName (1024))
                  << ", \"text\": " << jsonString (par->getCurrentValueAsText()) << ", \"value\": " << par->getValue()
                  << "}" << (i + 1 < params.size() ? "," : "") << "\n";
    }
    std::cout << "  ]\n}\n";
}

// The order matters: restored state first, then each --set (so it overrides the restored value),
// then the transport and one empty block that carries the changes to the processor.
void applyCommon (HostSession& session, const Options& o)
{
    if (o.stateIn.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! juce::File (o.stateIn).loadFileAsData (state))
            fail ("cannot read " + o.stateIn);
        // A state saved by this host wraps the plug-in's own block; anything else is
        // handed to the plug-in as its own state (e.g. from brevakin_presets, or a
        // hostile block the plug-in must survive: the host only parses its own).
        // (The block starts with a binary header that holds zero bytes: search the bytes.)
        const auto* bytes = static_cast<const char*> (state.getData());
        // Only the first 128 bytes are searched, at most, so a large foreign state is not scanned
        // in full.
        const auto* headEnd = bytes + std::min<size_t> (state.getSize(), 128);
        const std::string_view tag ("<VST3PluginState");
        // std::search over raw bytes, because string functions would stop at the header's zero
        // bytes.
        const bool hostState = std::search (bytes, headEnd, tag.begin(), tag.end()) != headEnd;
        // The block is parsed as XML only when the tag was found; otherwise xml is null and the
        // block goes straight to setComponentState.
        const auto xml =
            hostState ? juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()) : nullptr;
        // A block that holds the tag but does not parse to a VST3PluginState element is also
        // handed over as the plug-in's own state.
        if (xml != nullptr && xml->hasTagName ("VST3PluginState"))
            session.setState (state);
        else
            session.setComponentState (state);
    }

    for (const auto& s : o.sets)
    {
        // "Gain=-6 dB" splits at the first '=' into "Gain" and "-6 dB", so a value may itself
        // contain '='.
        const auto name = s.upToFirstOccurrenceOf ("=", false, false);
        const auto value = s.fromFirstOccurrenceOf ("=", false, false);
        if (! session.setParameter (name, value))
            fail ("unknown parameter or value: " + s);
    }

    // A hosted parameter change reaches the processor on the next block.
    session.transport = o.transport;
    const bool wasPlaying = session.transport.playing;
    // Cleared for this one block only, so the plug-in sees a stopped transport while it takes in
    // the changes. The flag is restored for the command that follows.
    session.transport.playing = false;
    juce::AudioBuffer<float> scratch (2, 1);
    juce::MidiBuffer none;
    // The buffer keeps its two channels but holds zero samples, so the block renders no audio.
    scratch.setSize (2, 0);
    session.processBlock (scratch, none);
    session.transport.playing = wasPlaying;
    // Gives the message thread time to deliver parameter notifications raised by the state and the
    // --set values.
    HostSession::pumpMessages (20);
}

// An empty path means no state was asked for. The host-wrapped block is written, so applyCommon
// later recognises it by its tag.
void writeStateIfAsked (HostSession& session, const juce::String& path)
{
    if (path.isEmpty())
        return;
    const auto state = session.getState();
    if (! juce::File (path).replaceWithData (state.getData(), state.getSize()))
        fail ("cannot write " + path);
}

int runRender (HostSession& session, const Options& o)
{
    if (o.out.isEmpty())
        fail ("render needs --out");

    std::vector<TimedMidi> midi;
    for (const auto& n : o.notes)
    {
        juce::StringArray f;
        f.addTokens (n, ",", {});
        if (f.size() != 4)
            fail ("--note wants T,N,V,D: " + n);
        // Times become sample positions rounded to the nearest sample. At 48000 Hz,
        // "0.5,60,100,0.25" puts the note-on at 24000 and the note-off at 24000 + 12000 = 36000.
        const auto start = (int64_t) std::llround (f[0].getDoubleValue() * o.rate);
        const auto end = start + (int64_t) std::llround (f[3].getDoubleValue() * o.rate);
        const int note = f[1].getIntValue();
        // Velocity is clamped to 1..127, so a 0 cannot turn the note-on into a note-off.
        const auto vel = (juce::uint8) juce::jlimit (1, 127, f[2].getIntValue());
        // Every note and controller goes out on MIDI channel 1.
        midi.push_back ({ start, juce::MidiMessage::noteOn (1, note, vel) });
        midi.push_back ({ end, juce::MidiMessage::noteOff (1, note) });
    }
    for (const auto& c : o.ccs)
    {
        juce::StringArray f;
        f.addTokens (c, ",", {});
        if (f.size() != 3)
            fail ("--cc wants T,C,V: " + c);
        midi.push_back ({ (int64_t) std::llround (f[0].getDoubleValue() * o.rate),
                          juce::MidiMessage::controllerEvent (1, f[1].getIntValue(), f[2].getIntValue()) });
    }
    // A stable sort keeps events at the same sample in insertion order. A note lasting 0 seconds
    // therefore sends its note-on before its note-off, and notes at a given sample come before
    // controllers.
    std::stable_sort (midi.begin(), midi.end(),
                      [] (const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });

    // Length is seconds times rate, rounded; 2 s at 48000 Hz gives 96000 samples.
    const auto audio = session.render ((int64_t) std::llround (o.seconds * o.rate), midi);
    if (! writeWav (juce::File (o.out), audio, o.rate))
        fail ("cannot write " + o.out);

    // Peak covers all channels. The RMS figure is the mean of channels 0 and 1, which relies on
    // render returning stereo.
    std::cout << "peak " << audio.getMagnitude (0, audio.getNumSamples()) << " rms "
              << 0.5f
                     * (audio.getRMSLevel (0, 0, audio.getNumSamples())
                        + audio.getRMSLevel (1, 0, audio.getNumSamples()))
              << std::endl;
    writeStateIfAsked (session, o.stateOut);
    return 0;
}

//==============================================================================
// Screenshots: a bare top-level window holding the editor, captured from the X server.

// Runs a helper program to its end; one that is still running after ten seconds
// is stopped and counts as failed (left running, a late click of it would land
// in whatever window is there by then).
bool runTool (const juce::StringArray& args, juce::String* output = nullptr)
{
    juce::ChildProcess child;
    // When output is wanted, only stdout is captured, so the parsed text holds no error messages;
    // otherwise both streams are read and discarded.
    if (! child.start (args, output != nullptr ? juce::ChildProcess::wantStdOut
                                               : juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    if (! child.waitForProcessToFinish (10000))
    {
        child.kill();
        return false;
    }
    // Read after the end, so that a helper that hangs cannot hold the reading (the
    // outputs read here are a line or two, well within the pipe's buffer).
    if (output != nullptr)
        *output = child.readAllProcessOutput();
    // Success means the helper finished in time and exited with 0.
    return child.getExitCode() == 0;
}

// Captures an area of the screen into a PNG file: the editor draws into its own
// native child window, which a snapshot of the host's components would miss.
#if JUCE_WINDOWS
bool captureScreen (juce::Rectangle<int> area, const juce::String& out)
{
    const int w = area.getWidth(), h = area.getHeight();
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = ::GetDC (nullptr);
    HDC memory = ::CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top row first
    info.bmiHeader.biPlanes = 1;
    // 32 bits per pixel means 4 bytes per pixel with no row padding, which the offset arithmetic
    // below relies on.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok)
    {
        auto previous = ::SelectObject (memory, bitmap);
        // Copies the screen from the area's top-left corner into the DIB section. GdiFlush makes
        // sure the bits are written before they are read.
        ok = ::BitBlt (memory, 0, 0, w, h, screen, area.getX(), area.getY(), SRCCOPY) != 0;
        ::GdiFlush();
        ::SelectObject (memory, previous);
    }
    // Created even when the copy failed; it is filled only on success.
    juce::Image image (juce::Image::RGB, w, h, false);
    if (ok)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const auto* source = static_cast<const juce::uint8*> (bits); // B, G, R, unused
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Row-major at 4 bytes a pixel. With w = 800, pixel (2, 1) starts at (1 * 800 + 2)
                // * 4 = 3208.
                const auto* p = source + ((size_t) y * (size_t) w + (size_t) x) * 4;
                pixels.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0]));
            }
    }
    // The GDI objects are released on both paths, before the result is checked.
    if (bitmap != nullptr)
        ::DeleteObject (bitmap);
    ::DeleteDC (memory);
    ::ReleaseDC (nullptr, screen);
    if (! ok)
        return false;

    juce::File file (out);
    // Deleted first, because a FileOutputStream writes after an existing file's end.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
#else
bool captureScreen (juce::Rectangle<int> area, const juce::String& out)
{
    // ImageMagick geometry "WxH+X+Y": a 600x400 area at 10,20 gives "600x400+10+20". +repage drops
    // the crop's offset from the PNG.
    const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                      + juce::String (area.getX()) + "+" + juce::String (area.getY());
    return runTool ({ "import", "-window", "root", "-crop", crop, "+repage", out });
}
#endif

// Owns the editor and keeps its own size equal to the editor's.
class EditorWindow : public juce::Component
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* e) : editor (e)
    {
#if JUCE_WINDOWS
        // A window that is not opaque becomes a layered window on Windows, and the
        // plug-in's own child window inside such a window is never shown.
        setOpaque (true);
#endif
        addAndMakeVisible (editor.get());
        setSize (editor->getWidth(), editor->getHeight());
    }
    void paint (juce::Graphics& g) override
    {
        // Black shows wherever the editor does not cover the window.
        g.fillAll (juce::Colours::black);
    }
    ~EditorWindow() override
    {
        // Destroys the editor in the window's own destructor. runScreenshot calls
        // editorBeingDeleted just before this.
        editor.reset();
    }
    void childBoundsChanged (Component*) override
    {
        // Follows resizes the plug-in makes itself, including after a --size request it
        // constrains.
        setSize (editor->getWidth(), editor->getHeight());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

int runScreenshot (HostSession& session, const Options& o)
{
    if (o.out.isEmpty())
        fail ("screenshot needs --out");
#if ! JUCE_WINDOWS
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        fail ("screenshot needs an X display (DISPLAY is not set)");
#endif

    // Ownership passes to EditorWindow, and the processor is told before it goes.
    auto* editor = session.plugin().createEditorIfNeeded();
    if (editor == nullptr)
        fail ("the plug-in has no editor");

    auto window = std::make_unique<EditorWindow> (editor);
    window->setTopLeftPosition (0, 0);
    // Placed at the screen's top-left as a temporary window, then shown.
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setVisible (true);

    // Keeps audio flowing while the window is open, at about real time.
    auto runFor = [&] (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        juce::AudioBuffer<float> buffer (2, session.getBlockSize());
        juce::MidiBuffer midi;
        // Counts the samples owed by elapsed wall time and carries the remainder. At 48000 Hz, 5
        // ms owes 240 samples, so a 512-sample block runs about every 10.7 ms.
        double due = 0.0;
        auto last = juce::Time::getMillisecondCounterHiRes();
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            due += (now - last) * 0.001 * session.getSampleRate();
            last = now;
            while (due >= session.getBlockSize())
            {
                buffer.clear();
                session.processBlock (buffer, midi);
                due -= session.getBlockSize();
            }
            // Lets the message loop run between blocks, so the editor repaints and reacts to
            // input.
            HostSession::pumpMessages (5);
        }
    };

    // Gives the window time to appear and first paint before anything else.
    runFor (300);
    // A size request goes to the plug-in as a host's would (the plug-in may
    // constrain it), so it is made once the window is on screen.
    if (o.width > 0 && o.height > 0)
    {
        editor->setSize (o.width, o.height);
        runFor (300);
    }
    // Read after any resize. Every click, drag and shot coordinate is relative to this window
    // origin.
    const auto origin = window->getScreenPosition();
    auto screen = [&] (const juce::String& xy)
    {
        juce::StringArray f;
        f.addTokens (xy, ",", {});
        juce::StringArray out;
        // Reads coordinates in pairs and drops any unpaired trailing value. With origin (5, 7),
        // "10,20" becomes "15", "27".
        for (int i = 0; i + 1 < f.size(); i += 2)
        {
            out.add (juce::String (origin.x + f[i].getIntValue()));
            out.add (juce::String (origin.y + f[i + 1].getIntValue()));
        }
        return out;
    };

    // What the host sees of the parameters before the interaction.
    const auto& params = session.plugin().getParameters();
    // Normalised values are stored by parameter index, so they can be compared after the
    // interaction.
    std::vector<float> valuesBefore;
    for (auto* par : params)
        valuesBefore.push_back (par->getValue());

    // The pointer to a screen point, and on once it is there. The pointer stays
    // where the last session of the display left it (the server puts it back in
    // the middle only when it resets, as the last client goes): the wait of
    // "mousemove --sync" for the pointer to leave its place would run out when it
    // is already on the point, so then there is nothing to move.
    auto moveTo = [&] (const juce::String& x, const juce::String& y)
    {
        juce::String location;
        runTool ({ "xdotool", "getmouselocation" }, &location);
        // xdotool prints words such as "x:100 y:200 ..."; both must match for the pointer to
        // already count as on the point.
        const auto words = juce::StringArray::fromTokens (location.trim(), " ", {});
        if (words.contains ("x:" + x) && words.contains ("y:" + y))
            return true;
        return runTool ({ "xdotool", "mousemove", "--sync", x, y });
    };
    auto click = [&] (const juce::String& c)
    {
        const auto p = screen (c);
        // A click needs exactly one coordinate pair.
        if (p.size() != 2 || ! moveTo (p[0], p[1]) || ! runTool ({ "xdotool", "click", "1" }))
            fail ("click failed (xdotool): " + c);
        runFor (150);
    };
    auto drag = [&] (const juce::String& d)
    {
        const auto p = screen (d);
        if (p.size() != 4)
            fail ("--drag wants X1,Y1,X2,Y2: " + d);
        if (! moveTo (p[0], p[1]) || ! runTool ({ "xdotool", "mousedown", "1" }))
            fail ("drag failed (xdotool): " + d);
        runFor (60);
        // Eight intermediate moves with integer steps. From (0, 0) to (80, 40), the pointer visits
        // (10, 5), (20, 10) and so on up to (80, 40).
        for (int k = 1; k <= 8; ++k)
        {
            const int x = p[0].getIntValue() + (p[2].getIntValue() - p[0].getIntValue()) * k / 8;
            const int y = p[1].getIntValue() + (p[3].getIntValue() - p[1].getIntValue()) * k / 8;
            if (! moveTo (juce::String (x), juce::String (y)))
            {
                runTool ({ "xdotool", "mouseup", "1" }); // no button left held for the display's next client
                fail ("drag failed (xdotool): " + d);
            }
            runFor (30);
        }
        runTool ({ "xdotool", "mouseup", "1" });
        runFor (150);
    };
    // Keys and text go to the window with the keyboard focus, one at a time with
    // the message loop running in between, as a user would type.
    auto keys = [&] (const juce::String& k)
    {
        juce::StringArray names;
        names.addTokens (k, " ", {});
        names.removeEmptyStrings();
        for (const auto& name : names)
        {
            // --clearmodifiers keeps modifier keys held on the display from altering each key.
            if (! runTool ({ "xdotool", "key", "--clearmodifiers", name }))
                fail ("key failed (xdotool): " + name);
            runFor (80);
        }
        runFor (70);
    };
    auto type = [&] (const juce::String& text)
    {
        // "--" keeps text starting with '-' from being read as an xdotool option.
        if (! runTool ({ "xdotool", "type", "--delay", "30", "--", text }))
            fail ("typing failed (xdotool): " + text);
        runFor (150);
    };

    // Starts true and is ANDed with each capture, so one failed shot fails the command, but only
    // after the state is written and the window is closed.
    bool shot = true;
    for (const auto& [option, value] : o.actions)
    {
        if (option == "--click")
            click (value);
        else if (option == "--drag")
            drag (value);
        else if (option == "--key")
            keys (value);
        else if (option == "--host-set")
        {
            // Goes through the same setParameter as --set, but while the editor is open, so the
            // change reaches it as a host change.
            const auto name = value.upToFirstOccurrenceOf ("=", false, false);
            if (! session.setParameter (name, value.fromFirstOccurrenceOf ("=", false, false)))
                fail ("unknown parameter or value: " + value);
        }
        else if (option == "--pause")
            runFor (value.getIntValue());
        else if (option == "--shot")
            shot = captureScreen (window->getScreenBounds(), value) && shot;
        else
            type (value);
    }

    // Gives animations time to settle before the final capture.
    runFor (o.waitMs);

    const auto bounds = window->getScreenBounds();
    shot = captureScreen (bounds, o.out) && shot;

    std::cout << "window " << bounds.getWidth() << "x" << bounds.getHeight() << std::endl;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* par = params[i];
        const float before = valuesBefore[(size_t) i];
        // Exact comparison reports any change in normalised value, however small. The old text is
        // rendered from the stored value.
        if (par->getValue() != before)
            std::cout << "changed " << par->getName (1024) << ": " << par->getText (before, 1024) << " -> "
                      << par->getCurrentValueAsText() << std::endl;
    }
    writeStateIfAsked (session, o.stateOut);

    // Tells the processor its editor is going before window.reset destroys it.
    session.plugin().editorBeingDeleted (editor);
    window.reset();
    // Lets messages raised by the teardown be handled before the command returns.
    HostSession::pumpMessages (50);
    if (! shot)
        fail ("screen capture failed");
    return 0;
}

//==============================================================================
// Comparing two renders, e.g. of the same case by the Linux and the Windows build.

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    juce::WavAudioFormat wav;
    auto stream =
        std::make_unique<juce::FileInputStream> (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (! stream->openedOk())
        fail ("cannot read " + path);
    // The stream is released to the reader, which owns it from here.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        fail ("not a WAV file: " + path);
    return reader;
}

double toDb (double x)
{
    // Silence maps to -999 dB instead of taking the log of zero. A silent file therefore fails the
    // -60 dB level check.
    return x > 0.0 ? 20.0 * std::log10 (x) : -999.0;
}

int runCompare (const juce::StringArray& args)
{
    // Exactly two files, optionally followed by "--max-diff-db D" as arguments 3 and 4.
    if (args.size() != 3 && ! (args.size() == 5 && args[3] == "--max-diff-db"))
        fail (juce::String ("compare wants two WAV files\n") + usageText);
    const double maxDiffDb = args.size() == 5 ? args[4].getDoubleValue() : -120.0;

    auto a = openWav (args[1]);
    auto b = openWav (args[2]);
    // Rate, channel count and length must match exactly before any sample is compared.
    if (a->sampleRate != b->sampleRate || a->numChannels != b->numChannels || a->lengthInSamples != b->lengthInSamples)
    {
        std::cout << "differ in format or length: " << a->lengthInSamples << " and " << b->lengthInSamples << " samples"
                  << std::endl;
        return 1;
    }

    const int channels = (int) a->numChannels;
    const int length = (int) a->lengthInSamples;
    juce::AudioBuffer<float> x (channels, length), y (channels, length);
    // Reads the whole file into x and y, starting at sample 0.
    a->read (&x, 0, length, 0, true, true);
    b->read (&y, 0, length, 0, true, true);

    double sumX = 0.0, sumY = 0.0, sumD = 0.0, peakD = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            // Sums run over every channel and sample together, so the levels are of the whole
            // file.
            const double u = x.getSample (c, i), v = y.getSample (c, i), d = u - v;
            sumX += u * u;
            sumY += v * v;
            sumD += d * d;
            peakD = std::max (peakD, std::abs (d));
        }
    // At least 1 so that an empty file does not divide by zero; it reports -999 dB.
    const double n = std::max (1.0, (double) channels * length);
    const double rmsX = toDb (std::sqrt (sumX / n)), rmsY = toDb (std::sqrt (sumY / n));
    const double rmsD = toDb (std::sqrt (sumD / n)), peakDiff = toDb (peakD);

    std::cout << "samples " << length << " rms " << rmsX << " dB and " << rmsY << " dB; difference rms " << rmsD
              << " dB, peak " << peakDiff << " dB" << std::endl;
    // With levels of -20 and -20.005 dB and a difference peak of -130 dB the files pass. A peak of
    // -110 dB fails against the default -120.
    const bool same = rmsX > -60.0 && std::abs (rmsX - rmsY) <= 0.01 && peakDiff < maxDiffDb;
    return same ? 0 : 1;
}

int run (const juce::StringArray& args)
{
    // Handled before parse, because compare takes WAV files, not a bundle.
    if (! args.isEmpty() && args[0] == "compare")
        return runCompare (args);

    if (args.isEmpty() || args[0] == "help" || args[0] == "--help")
    {
        std::cout << usageText;
        // Bare invocation exits 2, while an explicit help request exits 0.
        return args.isEmpty() ? 2 : 0;
    }

    const auto o = parse (args);
    // Installed before the plug-in loads, so it covers every window created from then on.
    if (o.command == "screenshot")
        installQuietXErrorHandler();

    juce::String error;
    auto session = HostSession::load (
        juce::File::getCurrentWorkingDirectory().getChildFile (o.bundle).getFullPathName(), error, o.rate, o.block);
    if (session == nullptr)
        fail ("cannot load " + o.bundle + ": " + error);

    // Runs for every command, so info, state and screenshot see the restored state and the --set
    // values.
    applyCommon (*session, o);

    if (o.command == "info")
    {
        printInfo (*session);
        return 0;
    }
    if (o.command == "render")
        return runRender (*session, o);
    if (o.command == "state")
    {
        if (o.out.isEmpty())
            fail ("state needs --out");
        writeStateIfAsked (*session, o.out);
        return 0;
    }
    if (o.command == "screenshot")
        return runScreenshot (*session, o);

    // fail does not return, so no return statement follows.
    fail ("unknown command " + o.command + "\n" + usageText);
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    // Arguments are read as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    int rc = 0;
    {
        // Scoped so that the framework shuts down before main returns; only the exit code is
        // carried out.
        juce::ScopedJuceInitialiser_GUI init;
        rc = run (args);
    }
    return rc;
}
