#include "editor/PluginEditor.h"
#include "../common/DemoProgram.h"
#include "AudioInput.h"
#include "CommandLine.h"
#include "Commands.h"
#include "report/LoudnessPlot.h"
#include "Measurement.h"
#include "Terminal.h"
#include "text/DecimalNumber.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Feeds a program through the processor, then paints its editor into an
// image. Components paint into images without a display, so this runs on a
// headless machine too.
namespace varnolt::cli
{
namespace
{
struct Options
{
    juce::String outName, fileName;
    int width = 0, height = 0, face = 0;
    double at = 18.0, length = 30.0;
    bool atGiven = false;
};

bool parseSize (const juce::String& text, int& value)
{
    // Plain digits only: a whole number, no sign, no exponent.
    const auto number = qvr::text::readDecimal (text.toStdString());
    const bool whole = text.containsOnly ("0123456789") && number && *number >= 16.0 && *number <= 8192.0;
    value = whole ? (int) *number : 0;
    return whole;
}

bool parseSeconds (const juce::String& text, double& value)
{
    // Plain digits and a point only: no sign, no exponent.
    const auto number = qvr::text::readDecimal (text.toStdString());
    value = number.value_or (0.0);
    return text.containsOnly ("0123456789.") && number && value >= 0.0 && value <= 3600.0;
}

// Fills `options`; returns -1 to go on, else the exit status.
int parseOptions (const juce::StringArray& args, Options& options)
{
    const auto pixels = [] (int& target)
    {
        return [&target] (const std::string& text) { return parseSize (juce::String::fromUTF8 (text.c_str()), target); };
    };
    const auto seconds = [] (double& target)
    {
        return [&target] (const std::string& text) { return parseSeconds (juce::String::fromUTF8 (text.c_str()), target); };
    };
    CommandLine line ("screenshot",
                      "Plays a program through the Varnolt meter, then draws the plug-in's editor\n"
                      "into a PNG as it looks a few seconds after opening, the last second of the\n"
                      "program playing at the screen's pace. Needs no display.");
    line.arguments ("OUT.png", 1, 1, "no output file given",
                    [&options] (const std::string& name) {
                        options.outName = juce::String::fromUTF8 (name.c_str());
                        return true;
                    })
        .option ("--width", "W", "editor width in pixels (default 1436)", "--width needs a number of pixels from 16 to 8192",
                 pixels (options.width))
        .option ("--height", "H", "editor height in pixels (default 700)", "--height needs a number of pixels from 16 to 8192",
                 pixels (options.height))
        .option ("--face", "md|traditional", "the VU meters' face (default md)", "--face is md or traditional",
                 [&options] (const std::string& text) {
                     const auto f = juce::String (text).toLowerCase();
                     options.face = f == "traditional" ? 1 : 0;
                     return f == "md" || f == "traditional";
                 })
        .option ("--at", "S",
                 "stop S seconds into the demo program (default 18;\n"
                 "0 draws the meters before any audio), or into the --file\n"
                 "(default: its end)",
                 "--at needs a number of seconds from 0 to 3600",
                 [&options] (const std::string& text) {
                     options.atGiven = true;
                     return parseSeconds (juce::String::fromUTF8 (text.c_str()), options.at);
                 })
        .option ("--length", "L",
                 "the demo program's length in seconds (default 30);\n"
                 "its sections (quiet intro, loud part with overs,\n"
                 "out-of-phase passage, outro) scale with it",
                 "--length needs a number of seconds from 0 to 3600", seconds (options.length))
        .option ("--file", "F", "measure this audio file (up to --at) instead of the demo program", "--file needs a file name",
                 [&options] (const std::string& name) {
                     options.fileName = juce::String::fromUTF8 (name.c_str());
                     return options.fileName.isNotEmpty();
                 });
    if (const int status = line.parse (args); status >= 0)
        return status;
    if (! options.outName.endsWithIgnoreCase (".png"))
        return usageError ("screenshot", "the output file must end in .png");
    if (options.fileName.isEmpty() && options.at > options.length)
        return usageError ("screenshot", "--at lies past the end of the program (--length)");
    // Checked before the seconds of playing and painting.
    if (! canWriteFile (juce::File::getCurrentWorkingDirectory().getChildFile (options.outName)))
        return usageError ("screenshot", "cannot write the picture to " + options.outName + " (no such folder, or not writable)");
    return -1;
}

// The program the meter hears: the demo program up to --at, or a whole file.
class Program
{
public:
    Program (const Options& options, std::unique_ptr<AudioInput> file) : input (std::move (file))
    {
        if (input != nullptr)
        {
            rate = input->getSampleRate();
            length = input->getLengthInSamples();
            if (options.atGiven)
                length = juce::jmin (length, (juce::int64) std::llround (options.at * rate));
            return;
        }
        demo = varnolt::demo::makeDemoProgram (rate, options.length);
        length = juce::jmin ((juce::int64) demo.size(), (juce::int64) (options.at * rate));
    }

    double getSampleRate() const noexcept { return rate; }
    juce::int64 getLength() const noexcept { return length; }

    // Measures the next `n` samples (or what is left of them).
    void play (Measurement& measurement, juce::AudioBuffer<float>& block, juce::int64 n)
    {
        const auto end = juce::jmin (length, position + n);
        while (position < end)
        {
            const int count = (int) juce::jmin ((juce::int64) block.getNumSamples(), end - position);
            if (input != nullptr)
                input->readStereo (block, position, count);
            else
            {
                block.copyFrom (0, 0, demo.left.data() + position, count);
                block.copyFrom (1, 0, demo.right.data() + position, count);
            }
            measurement.process (block, count);
            position += count;
        }
    }

private:
    std::unique_ptr<AudioInput> input;
    varnolt::demo::StereoProgram demo;
    double rate = 48000.0;
    juce::int64 length = 0, position = 0;
};

// Opens the editor before the program's last second, steps it past its
// opening tip, then plays that second at the screen's pace, a tick and a
// paint per frame, so trails, holds and smoothing look as on screen.
juce::Image paintEditor (Measurement& measurement, Program& program, juce::AudioBuffer<float>& block, const Options& options)
{
    const double rate = program.getSampleRate();
    const auto live = juce::jmin (program.getLength(), (juce::int64) rate);
    program.play (measurement, block, program.getLength() - live);

    std::unique_ptr<juce::AudioProcessorEditor> editor (measurement.getProcessor().createEditorIfNeeded());
    if (editor == nullptr)
        return {};
    if (options.width > 0 || options.height > 0)
        editor->setSize (options.width > 0 ? options.width : editor->getWidth(),
                         options.height > 0 ? options.height : editor->getHeight());
    // Lets the editor's timer run for a while, so the header message that
    // greets a new window has faded as it would have for a user.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

    if (auto* console = dynamic_cast<VelkMorvikEditor*> (editor.get()))
    {
        console->stopTimer();
        for (int i = 0; i <= VelkMorvikEditor::kTipTicks; ++i)
            console->tick();
        juce::Image frame (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        const int perFrame = juce::roundToInt (rate / 60.0);
        for (juce::int64 done = 0; done < live; done += perFrame)
        {
            program.play (measurement, block, perFrame);
            console->tick();
            juce::Graphics g (frame);
            editor->paintEntireComponent (g, true);
        }
    }
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}
} // namespace

int runScreenshot (const juce::StringArray& args)
{
    Options options;
    if (const int status = parseOptions (args, options); status >= 0)
        return status;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (options.outName);

    std::unique_ptr<AudioInput> input;
    if (options.fileName.isNotEmpty())
    {
        juce::String error;
        input = AudioInput::open (options.fileName, error);
        if (input == nullptr)
        {
            printError (options.fileName + ": " + error);
            return 1;
        }
    }

    if (input != nullptr && options.atGiven && input->getExpectedLength() >= 0
        && options.at * input->getSampleRate() > (double) input->getExpectedLength())
    {
        printError (options.fileName + ": --at " + juce::String (options.at) + " lies past the end of the file ("
                    + juce::String ((double) input->getExpectedLength() / input->getSampleRate(), 2) + " s)");
        return 1;
    }
    Program program (options, std::move (input));
    Measurement measurement (program.getSampleRate(), false);
    measurement.getProcessor().vuFace.store (options.face);
    juce::AudioBuffer<float> block (2, measurement.getBlockSize());

    const auto image = paintEditor (measurement, program, block, options);
    if (! image.isValid())
    {
        printError ("screenshot: the plug-in made no editor");
        return 1;
    }

    if (! qvr::report::writePng (image, out))
    {
        printError ("screenshot: cannot write " + options.outName);
        return 1;
    }
    std::printf ("%s: %d x %d\n", options.outName.toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
} // namespace varnolt::cli
