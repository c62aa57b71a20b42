/*
 * Paints a slider's formatted value and turns a held press or a double-click, on the readout or on
 * the slider it watches, into a text field for typing a new value. mouseDown arms pressPending and
 * a delayed callback, a drag past kDragSlop or a mouseUp disarms it, and a callback that still
 * finds it armed calls openTypeIn. The field is owned here but added to the readout's parent over
 * the readout. Return commits and closes, Escape only closes, and losing focus commits and closes
 * on a later message.
 */
#include "editor/ui/LegacyAtomicReadout.h"

#include "editor/ui/HouseColours.h"
#include "editor/ui/Palette.h"

#include <cmath>
#include <cstdio>

LegacyAtomicReadout::LegacyAtomicReadout (juce::Slider& s, qvr::legacy::ControlInfo i, juce::Colour c)
    : slider (s), info (std::move (i)), colour (c)
{
    // Clicks land on the readout itself, never on a child.
    setInterceptsMouseClicks (true, false);
    slider.addListener (this);
    // Presses and double-clicks on the slider itself open the field as well.
    slider.addMouseListener (this, false);
}

// Both listeners go first so the slider cannot call into a half-destroyed readout; the field lives
// in the parent, so it has to be taken out of it by hand.
LegacyAtomicReadout::~LegacyAtomicReadout()
{
    slider.removeMouseListener (this);
    slider.removeListener (this);
    if (typeIn != nullptr)
        if (auto* parent = typeIn->getParentComponent())
            parent->removeChildComponent (typeIn.get());
    typeIn.reset();
}

void LegacyAtomicReadout::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.setFont (qvr::shell::mono (16.0f, true));
    g.drawFittedText (qvr::legacy::ValueReadout::formatValue (info, (float) slider.getValue()), getLocalBounds(),
                      juce::Justification::centred, 1);
}

void LegacyAtomicReadout::mouseDown (const juce::MouseEvent& e)
{
    if (typeIn != nullptr)
        return;
    // A pop-up menu click is never a request to type.
    if (! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        return;

    pressPending = true;
    // The SafePointer makes the callback do nothing if the readout was deleted during the wait,
    // and a mouseUp or drag before it runs has already cleared pressPending.
    juce::Timer::callAfterDelay (kHoldMs, [safe = juce::Component::SafePointer<LegacyAtomicReadout> (this)] {
        if (safe != nullptr && safe->pressPending)
        {
            safe->pressPending = false;
            safe->openTypeIn();
        }
    });
}

void LegacyAtomicReadout::mouseDrag (const juce::MouseEvent& e)
{
    // Moving 5 px or more from the press point makes it a drag of the slider, not a hold.
    if (pressPending && e.getDistanceFromDragStart() >= kDragSlop)
        pressPending = false;
}

void LegacyAtomicReadout::mouseUp (const juce::MouseEvent&)
{
    pressPending = false;
}

void LegacyAtomicReadout::mouseDoubleClick (const juce::MouseEvent&)
{
    pressPending = false;
    openTypeIn();
}

void LegacyAtomicReadout::openTypeIn()
{
    auto* parent = getParentComponent();
    // A parent is required because the field is added to it, which lets the field be wider than
    // the readout.
    if (typeIn != nullptr || parent == nullptr)
        return;

    auto field = std::make_unique<juce::TextEditor>();
    field->setMultiLine (false);
    field->setReturnKeyStartsNewLine (false);
    field->setJustification (juce::Justification::centred);
    field->setSelectAllWhenFocused (true);
    field->setEscapeAndReturnKeysConsumed (true);
    field->setBorder (juce::BorderSize<int> (1));
    field->setFont (qvr::shell::mono (16.0f, true));

    field->setColour (juce::TextEditor::backgroundColourId, qvr::shell::house::kBackground);
    field->setColour (juce::TextEditor::textColourId, colour);
    field->setColour (juce::TextEditor::highlightColourId, colour.withAlpha (0.35f));
    field->setColour (juce::TextEditor::highlightedTextColourId, qvr::shell::house::kBackground);
    field->setColour (juce::CaretComponent::caretColourId, colour);
    field->setColour (juce::TextEditor::outlineColourId, colour.withAlpha (0.6f));
    field->setColour (juce::TextEditor::focusedOutlineColourId, colour);

    char buffer[64];
    // Only the number goes in, with decimals held to 0..6: with 2 decimals a value of 0.5 gives
    // "0.50". The float round trip matches the precision the readout formats.
    std::snprintf (buffer, sizeof (buffer), "%.*f", juce::jlimit (0, 6, info.decimals), (double) (float) slider.getValue());
    field->setText (buffer, false);

    // The field is at least 64 px wide and 4 px taller, centred on the readout in the parent's
    // coordinates: a 40 px readout at x 100 gives a 64 px field at x 88.
    const int w = std::max (getWidth(), 52) + 12;
    const int h = getHeight() + 4;
    parent->addAndMakeVisible (*field);
    field->setBounds (getX() + getWidth() / 2 - w / 2, getY() + getHeight() / 2 - h / 2, w, h);

    using Safe = juce::Component::SafePointer<LegacyAtomicReadout>;
    field->onReturnKey = [safe = Safe (this)] {
        if (auto* self = safe.getComponent())
        {
            self->commitTypeIn();
            self->closeTypeIn();
        }
    };
    field->onEscapeKey = [safe = Safe (this)] {
        if (auto* self = safe.getComponent())
            self->closeTypeIn();
    };
    field->onFocusLost = [safe = Safe (this)] {
        // Later, so a Return or Escape that moved the focus finishes first.
        juce::MessageManager::callAsync ([safe] {
            if (auto* self = safe.getComponent())
                if (self->typeIn != nullptr)
                {
                    self->commitTypeIn();
                    self->closeTypeIn();
                }
        });
    };

    typeIn = std::move (field);
    typeIn->toFront (true);
    typeIn->grabKeyboardFocus();
    typeIn->selectAll();
}

void LegacyAtomicReadout::commitTypeIn()
{
    if (typeIn == nullptr)
        return;
    const float v = qvr::legacy::ValueReadout::parseTypedValue (typeIn->getText());
    if (! std::isfinite (v))
        return; // not a number: the slider keeps its value

    // Input outside the range is pinned to it, so on a 0..10 slider 12.5 sets 10; the synchronous
    // notification runs the slider's listeners, this one included, before setValue returns.
    const double clamped = juce::jlimit (slider.getMinimum(), slider.getMaximum(), (double) v);
    slider.setValue ((double) (float) clamped, juce::sendNotificationSync);
    repaint();
}

void LegacyAtomicReadout::closeTypeIn()
{
    if (typeIn == nullptr)
        return;
    // Hand the field over before deleting it: its focus-lost callback may run
    // while it goes and must find nothing open.
    std::unique_ptr<juce::TextEditor> field (std::move (typeIn));
    field->onFocusLost = nullptr;
    if (auto* parent = field->getParentComponent())
        parent->removeChildComponent (field.get());
    field.reset();
    repaint();
    // Keyboard control goes back to the slider.
    slider.grabKeyboardFocus();
}
