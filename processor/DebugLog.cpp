#include "DebugLog.h"

juce::File getCacheFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vorlith_Cache");
}

void debugLog (const juce::String& message)
{
    const auto folder = getCacheFolder();

    if (! folder.exists())
        folder.createDirectory();

    const auto line = juce::Time::getCurrentTime().toString (true, true, true, false) + ": " + message + "\n";

    // The file is opened and closed per line so other instances and processes can append between lines.
    folder.getChildFile ("vorl_aax_debug.txt").appendText (line, false, false, "\r\n");
}
