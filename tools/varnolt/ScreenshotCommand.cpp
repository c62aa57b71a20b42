#include "PluginEditor.h"
#include "../common/DemoProgram.h"
#include "AudioInput.h"
#include "Commands.h"
#include "Measurement.h"
#include "Terminal.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Feeds a program through the processor, then paints its editor into an
// image. Components paint into images without a display, so this runs on a
// headless machine too.
namespace varnolt::cli
{
namespace
{
constexpr const char* kHelp =
    "usage: varnolt screenshot OUT.png [--width W --height H] [--face md|traditional] [--file F]\n"
    "\n"
    "Plays a program through the Varnolt meter (the demo program's first 18 s,\n"
    "into its loud section, or the whole file F), then draws the plug-in's\n"
    "editor into a PNG. Needs no display.\n"
    "\n"
    "  --width W, --height H   editor size in pixels (default 1436 x 700)\n"
    "  --face md|traditional   the VU meters' face (default md)\n"
    "  --file F                measure this audio file instead of the demo program\n";

// Lets the editor's timer run for a while so its smoothed displays settle.
class StopAfter : private juce::Timer
{
public:
    explicit StopAfter (int ms) { startTimer (ms); }
    ~StopAfter() override { stopTimer(); }

private:
    void timerCallback() override
    {
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};

bool parseSize (const juce::String& text, int& value)
{
    value = text.getIntValue();
    return text.containsOnly ("0123456789") && text.isNotEmpty() && value >= 16 && value <= 8192;
}
} // namespace

int runScreenshot (const juce::StringArray& args)
{
    juce::String outName, fileName;
    int width = 0, height = 0, face = 0;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto value = [&] { return i + 1 < args.size() ? args[++i] : juce::String(); };
        if (a == "--help" || a == "-h")
        {
            std::fputs (kHelp, stdout);
            return 0;
        }
        if (a == "--width" || a == "--height")
        {
            int& target = a == "--width" ? width : height;
            if (! parseSize (value(), target))
            {
                printError ("screenshot: " + a + " needs a number of pixels from 16 to 8192");
                return kUsageError;
            }
        }
        else if (a == "--face")
        {
            const auto f = value().toLowerCase();
            if (f != "md" && f != "traditional")
            {
                printError ("screenshot: --face is md or traditional");
                return kUsageError;
            }
            face = f == "traditional" ? 1 : 0;
        }
        else if (a == "--file")
        {
            fileName = value();
            if (fileName.isEmpty())
            {
                printError ("screenshot: --file needs a file name");
                return kUsageError;
            }
        }
        else if (a.startsWith ("-") || outName.isNotEmpty())
        {
            printError ("screenshot: unexpected argument " + a + " (see varnolt screenshot --help)");
            return kUsageError;
        }
        else
            outName = a;
    }
    if (outName.isEmpty())
    {
        printError ("screenshot: no output file given (see varnolt screenshot --help)");
        return kUsageError;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (outName);
    if (! out.hasFileExtension ("png"))
    {
        printError ("screenshot: the output file must end in .png");
        return kUsageError;
    }

    std::unique_ptr<AudioInput> input;
    if (fileName.isNotEmpty())
    {
        juce::String error;
        input = AudioInput::open (juce::File::getCurrentWorkingDirectory().getChildFile (fileName), error);
        if (input == nullptr)
        {
            printError (fileName + ": " + error);
            return 1;
        }
    }

    const double rate = input != nullptr ? input->getSampleRate() : 48000.0;
    Measurement measurement (rate, false);
    auto& processor = measurement.getProcessor();
    processor.vuFace.store (face);

    juce::AudioBuffer<float> block (2, measurement.getBlockSize());
    if (input != nullptr)
    {
        const auto length = input->getLengthInSamples();
        for (juce::int64 pos = 0; pos < length; pos += block.getNumSamples())
        {
            const int n = (int) juce::jmin ((juce::int64) block.getNumSamples(), length - pos);
            input->readStereo (block, pos, n);
            measurement.process (block, n);
        }
    }
    else
    {
        const auto program = varnolt::demo::makeDemoProgram (rate, 30.0);
        const int end = (int) (rate * 18.0);
        for (int pos = 0; pos < end; pos += block.getNumSamples())
        {
            const int n = juce::jmin (block.getNumSamples(), end - pos);
            block.copyFrom (0, 0, program.left.data() + pos, n);
            block.copyFrom (1, 0, program.right.data() + pos, n);
            measurement.process (block, n);
        }
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
    {
        printError ("screenshot: the plug-in made no editor");
        return 1;
    }
    if (width > 0 || height > 0)
        editor->setSize (width > 0 ? width : editor->getWidth(), height > 0 ? height : editor->getHeight());

    {
        StopAfter stop (500);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    // Step the editor past its opening tip, as a user would see it a few
    // seconds after opening the window.
    if (auto* console = dynamic_cast<VelkMorvikEditor*> (editor.get()))
    {
        console->stopTimer();
        for (int i = 0; i <= VelkMorvikEditor::kTipTicks; ++i)
            console->tick();
    }

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor.reset();

    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        printError ("screenshot: cannot write " + outName);
        return 1;
    }
    stream.flush();
    std::printf ("%s: %d x %d\n", outName.toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
} // namespace varnolt::cli
