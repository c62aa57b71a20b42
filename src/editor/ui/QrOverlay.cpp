#include "editor/ui/QrOverlay.h"

#include "editor/ui/PanelText.h"

#include <qrcodegen/qrcodegen.hpp>

namespace qvr::shell
{
bool QROverlay::drawCode (juce::Graphics& g, int x, int y, int side) const
{
    try
    {
        const auto qr = qrcodegen::QrCode::encodeText (url.toRawUTF8(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int n = qr.getSize();
        const int span = n + 2 * kQuietModules;
        const int m = std::max (1, side / span);
        const int o = (side - span * m) / 2;
        const int x0 = x + o + kQuietModules * m;
        const int y0 = y + o + kQuietModules * m;

        // The standard quiet zone, white, around the code: cameras find the
        // finder patterns at once against it.
        g.setColour (juce::Colours::white);
        g.fillRect (x + o, y + o, span * m, span * m);
        g.setColour (juce::Colours::black);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                if (qr.getModule (c, r))
                    g.fillRect (x0 + c * m, y0 + r * m, m, m);
        return true;
    }
    catch (const std::exception&)
    {
        return false; // too long for any QR version
    }
}

juce::Font QROverlay::addressFont() const
{
    auto font = plainFont (12.0f);
    font.setHeight (heightToFit (font, url, (float) (getWidth() - 2 * kTextMargin)));
    return font;
}

void QROverlay::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (house::kQrCard);
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (bounds, 10.0f, 1.5f);

    // The code sits in a square of the card's width less 20 on each side.
    lastPaintDrewCode = drawCode (g, 20, 16, W - 40);

    // Below the code's quiet zone, above the caption; a long name ends in an ellipsis.
    g.setColour (textColour);
    g.setFont (boldFont (12.0f));
    g.drawText (label, kTextMargin, H - 62, W - 2 * kTextMargin, 15, juce::Justification::centred, true);

    g.setColour (accent);
    g.setFont (boldFont (16.0f));
    g.drawText ("SCAN > iPHONE", 0, H - 46, W, 20, juce::Justification::centred, true);

    g.setColour (textColour.withMultipliedAlpha (0.6f));
    g.setFont (addressFont());
    g.drawText (url, kTextMargin, H - 24, W - 2 * kTextMargin, 14, juce::Justification::centred, true);
}

void QROverlay::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
} // namespace qvr::shell
