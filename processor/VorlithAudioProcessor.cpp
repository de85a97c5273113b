/*
 * Runs a compiled Csound engine as an audio effect and ties host parameters, named channel values
 * and saved session texts to it. compileCsd builds an engine and swaps it in; processBlock then
 * passes parameter moves to its channels through scanSlots and audio through runEngine.
 * parseUiJson decides which parameter drives which channel, so it has to run before
 * setChannelValue can move a parameter. Automation moves travel back through a queue that
 * popAutomationChange empties. A block that finds processorLock held elsewhere skips the engine
 * instead of waiting.
 */
#include "VorlithAudioProcessor.h"

#include "CsdFetch.h"
#include "DebugLog.h"
#include "ModuleLocation.h"
#include "ProcessEnvironment.h"
#include "editor/VorlithAudioProcessorEditor.h"

#include <cmath>

namespace
{
// The same sums as juce::AudioBuffer::getRMSLevel, in the same order, so the levels are identical;
// running both channels in one loop lets their additions overlap instead of waiting on each other.
std::pair<float, float> measureStereoLevels (const juce::AudioBuffer<float>& buffer)
{
    const int frames = buffer.getNumSamples();

    if (frames <= 0 || buffer.hasBeenCleared())
        return { 0.0f, 0.0f };

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    double sumLeft = 0.0, sumRight = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        // Each square is added to a double sum, which keeps rounding small over a long block. Four
        // samples of 0.5 sum to 1.0, and the square root of 1.0 / 4 gives a level of 0.5.
        sumLeft += left[i] * left[i];
        sumRight += right[i] * right[i];
    }

    return { static_cast<float> (std::sqrt (sumLeft / frames)), static_cast<float> (std::sqrt (sumRight / frames)) };
}

// Sends a normalised value through the parameter's real range and back, so that it lands on a step
// of that range. With a range of 0 to 1 in steps of 0.01, 0.254 comes back as 0.25.
float snapToGrid (const juce::RangedAudioParameter& parameter, float normalised)
{
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised));
}
} // namespace

VorlithAudioProcessor::VorlithAudioProcessor()
{
    debugLog ("--- PLUGIN INICIADO (Static Linking Mode) ---");

    // The array gets its full length now, because the queue code writes through references to
    // existing elements and never adds one.
    automationBuffer.resize (automationQueueSize);

    setUpProcessEnvironment();
    createSlotParameters();
}

VorlithAudioProcessor::~VorlithAudioProcessor()
{
    // Jobs use this object until they end, so they are stopped before anything is torn down. The
    // wait happens without processorLock, because a finishing job takes that lock in setCsdCode
    // and compileCsd and the two threads would block each other.
    stopDownloadJobs();

    const juce::ScopedLock lock (processorLock);
    engine.reset();
}

void VorlithAudioProcessor::setUpProcessEnvironment()
{
    // The address of a function compiled into the plug-in leads to the plug-in's own binary rather
    // than the host's. If no module is found, baseDirectory stays empty and the Csound step is
    // skipped.
    const auto moduleFile = ModuleLocation::findModuleContaining (reinterpret_cast<const void*> (&createPluginFilter));

    if (moduleFile != juce::File())
    {
        baseDirectory = moduleFile.getParentDirectory();
        debugLog (juce::String::fromUTF8 ("Diretório Base: ") + baseDirectory.getFullPathName());

        const auto csoundLibrary = baseDirectory.getChildFile (getCsoundLibraryFileName());

        if (csoundLibrary.exists())
        {
            ProcessEnvironment::prependToSearchPath (baseDirectory);

            debugLog (ProcessEnvironment::loadLibrary (csoundLibrary)
                          ? "SUCESSO: csound64.dll carregada."
                          : "ERRO: Falha ao carregar csound64.dll.");
        }
    }

    const auto cacheFolder = getCacheFolder();

    if (! cacheFolder.exists())
        cacheFolder.createDirectory();

    const auto userDataFolder = cacheFolder.getFullPathName();
    // WebView2 reads this variable when its environment is created, so it is set during
    // construction, before createEditor can be called.
    ProcessEnvironment::setVariable ("WEBVIEW2_USER_DATA_FOLDER", userDataFolder);
    debugLog ("Ambiente WebView2 configurado: WEBVIEW2_USER_DATA_FOLDER=" + userDataFolder);
}

// Creates the fixed set of host parameters with an inactive slot for each. params and slots are
// filled in step, so one index means the same slot in both arrays and in the automation queue.
// parseUiJson later rebinds these slots and adds none.
void VorlithAudioProcessor::createSlotParameters()
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto parameter = std::make_unique<DynamicParameter> (*this, i);
        auto* raw = parameter.get();
        // addParameter takes ownership, so params holds only non-owning pointers, valid as long as
        // the processor lives.
        addParameter (parameter.release());
        params.add (raw);
        slots.add (ParameterSlot {});
    }
}

juce::String VorlithAudioProcessor::getCsoundLibraryFileName()
{
    return "libcsound64.so.6.0";
}

//==============================================================================
const juce::String VorlithAudioProcessor::getName() const            { return "Vorlith"; }
void VorlithAudioProcessor::releaseResources()                       {}
double VorlithAudioProcessor::getTailLengthSeconds() const           { return 0.0; }
bool VorlithAudioProcessor::acceptsMidi() const                      { return false; }
bool VorlithAudioProcessor::producesMidi() const                     { return false; }
bool VorlithAudioProcessor::isMidiEffect() const                     { return false; }
bool VorlithAudioProcessor::hasEditor() const                        { return true; }
int VorlithAudioProcessor::getNumPrograms()                          { return 0; }
int VorlithAudioProcessor::getCurrentProgram()                       { return 0; }
void VorlithAudioProcessor::setCurrentProgram (int)                  {}
const juce::String VorlithAudioProcessor::getProgramName (int)       { return {}; }
void VorlithAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* VorlithAudioProcessor::createEditor()
{
    return std::make_unique<VorlithAudioProcessorEditor> (*this).release();
}

bool VorlithAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);
    const auto mainInput = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.inputBuses.getReference (0);

    if (mainOutput != juce::AudioChannelSet::stereo())
        return false;

    return mainInput == juce::AudioChannelSet::mono() || mainInput == juce::AudioChannelSet::stereo();
}

//==============================================================================
float VorlithAudioProcessor::toNormalised (const ParameterSlot& slot, float channelValue) const
{
    // The position is not clamped: in a range of 0 to 200, 50 gives 0.25 and 300 gives 1.5. A
    // reversed range works too, as 75 in 100 to 0 also gives 0.25. A width of almost nothing gives
    // 0 instead of a huge or undefined quotient.
    const float width = slot.max - slot.min;
    return std::abs (width) > 1.0e-5f ? (channelValue - slot.min) / width : 0.0f;
}

// Rebinds the whole slot table from the page's JSON. Parameter moves are collected under the lock
// and announced after it is released, because listeners may call back into the host or this
// processor.
void VorlithAudioProcessor::parseUiJson (const juce::String& text)
{
    const auto parsed = juce::JSON::parse (text);
    juce::Array<std::pair<int, float>> moved;

    {
        const juce::ScopedLock lock (processorLock);

        // The reset comes before the text is checked, so text that is not a JSON array leaves
        // every slot inactive, and slots past the new parameter count keep no old binding.
        for (auto& slot : slots)
            slot = ParameterSlot { {}, "---", false, 0.0f, 1.0f };

        if (! parsed.isArray())
            return;

        // The count runs on across elements: if the first holds two parameters and the second
        // three, they fill slots 0 and 1, then 2 to 4. Items past the last slot are ignored.
        int next = 0;

        for (const auto& element : *parsed.getArray())
        {
            const auto* items = element.getProperty ("parameters", {}).getArray();

            if (! element.isObject() || items == nullptr)
                continue;

            for (const auto& item : *items)
            {
                if (next == numSlots)
                    break;

                auto& slot = slots.getReference (next);
                slot.channel = item.getProperty ("channel", juce::String()).toString();
                slot.text = item.getProperty ("text", juce::String()).toString();
                slot.min = static_cast<float> (item.getProperty ("range_min", 0.0));
                slot.max = static_cast<float> (item.getProperty ("range_max", 0.0));
                slot.active = true;

                const float initial = static_cast<float> (item.getProperty ("range_initial", 0.0));
                const float normalised = toNormalised (slot, initial);
                auto& parameter = *params.getUnchecked (next);

                if (! juce::approximatelyEqual (parameter.getStoredValue(), normalised))
                {
                    parameter.setStoredValue (normalised);
                    moved.add ({ next, snapToGrid (parameter, normalised) });
                }

                ++next;
            }
        }
    }

    for (const auto& [index, value] : moved)
        params.getUnchecked (index)->sendValueChangedMessageToListeners (value);

    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}

void VorlithAudioProcessor::setUiJson (const juce::String& text)
{
    {
        // The text is stored in a short hold of its own. Calling parseUiJson inside it would keep
        // the re-entrant lock held while that method notifies the host.
        const juce::ScopedLock lock (processorLock);
        uiJson = text;
    }

    parseUiJson (text);
}

// Applies a value that arrives by channel name. It goes into channelValues and the current engine
// as given, and the first active slot bound to the name is moved to match. The value is remembered
// even without an engine or a slot, and compileCsd copies it into the next engine.
void VorlithAudioProcessor::setChannelValue (const juce::String& name, double value)
{
    DynamicParameter* moved = nullptr;
    float normalised = 0.0f;

    {
        const juce::ScopedLock lock (processorLock);
        channelValues[name] = value;

        if (engine != nullptr)
            engine->setChannel (name, value);

        for (int i = 0; i < numSlots; ++i)
        {
            const auto& slot = slots.getReference (i);

            if (slot.active && slot.channel == name)
            {
                // Only the parameter's position is limited. With a range of 0 to 10, a value of 15
                // was passed to the engine as 15 above, while the parameter goes to 1.0.
                normalised = juce::jlimit (0.0f, 1.0f, toNormalised (slot, static_cast<float> (value)));
                moved = params.getUnchecked (i);
                moved->setStoredValue (normalised);
                break;
            }
        }
    }

    if (moved != nullptr)
        moved->sendValueChangedMessageToListeners (normalised);
}

juce::String VorlithAudioProcessor::getSlotName (int index) const
{
    const juce::ScopedLock lock (processorLock);

    if (juce::isPositiveAndBelow (index, numSlots) && slots.getReference (index).active)
        return slots.getReference (index).text;

    return "---";
}

juce::String VorlithAudioProcessor::getSlotValueText (int index, float normalisedValue) const
{
    float value = normalisedValue;

    {
        const juce::ScopedLock lock (processorLock);

        if (juce::isPositiveAndBelow (index, numSlots) && slots.getReference (index).active)
        {
            const auto& slot = slots.getReference (index);
            // This reverses toNormalised: a range of 20 to 220 at 0.25 gives 200 * 0.25 + 20,
            // shown as 70.00. An inactive slot shows the normalised value itself.
            value = (slot.max - slot.min) * normalisedValue + slot.min;
        }
    }

    return juce::String (static_cast<double> (value), 2);
}

// Takes the oldest queued move, or returns false when none waits. The queue holds slot indexes,
// and the channel name is looked up here, so the binding in force at the pop decides which channel
// is reported.
bool VorlithAudioProcessor::popAutomationChange (juce::String& channel, float& value)
{
    AutomationChange change;

    {
        const auto scope = automationFifo.read (1);

        if (scope.blockSize1 < 1)
            return false;

        // The change is copied out inside the block, because the end of the read scope frees this
        // element for the writer.
        change = automationBuffer.getReference (scope.startIndex1);
    }

    const juce::ScopedLock lock (processorLock);

    if (! juce::isPositiveAndBelow (change.slotIndex, numSlots))
        return false;

    channel = slots.getReference (change.slotIndex).channel;
    value = change.value;
    return true;
}

//==============================================================================
void VorlithAudioProcessor::compileCsd (const juce::String& csdText)
{
    const double currentRate = getSampleRate();
    auto fresh = std::make_unique<CsoundEngine> (currentRate > 0.0 ? currentRate : 44100.0);

    // No other thread can see this engine yet, so it compiles without processorLock and the
    // current engine keeps playing. If it fails, the current engine simply stays in place.
    const bool ok = fresh->compile (csdText);
    const auto log = fresh->getMessageLog();

    {
        const juce::ScopedLock lock (statusLock);
        statusSuccess = ok;
        statusMessage = log;
        statusPending = true;
    }

    if (! ok)
        return;

    {
        const juce::ScopedLock lock (processorLock);

        // The remembered values are copied in the same hold of the lock as the swap. Otherwise a
        // setChannelValue call between the two would reach only the outgoing engine.
        for (const auto& [name, value] : channelValues)
            fresh->setChannel (name, value);

        std::swap (engine, fresh);
    }

    // The old engine's Csound teardown is slow; nobody can reach it any more.
    fresh.reset();
}

void VorlithAudioProcessor::releaseEngine()
{
    const juce::ScopedLock lock (processorLock);
    engine.reset();
}

// Hands out each compile result once: reading clears the pending flag, and further calls return
// false with both arguments untouched until compileCsd stores another. A newer result replaces one
// that was not fetched.
bool VorlithAudioProcessor::takeCompileStatus (juce::String& message, bool& success)
{
    const juce::ScopedLock lock (statusLock);

    if (! statusPending)
        return false;

    message = statusMessage;
    success = statusSuccess;
    statusPending = false;
    return true;
}

void VorlithAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    const juce::ScopedLock lock (processorLock);

    // A change from 44100 to 48000 drops the engine, while a difference of up to 1 Hz counts as
    // the same rate. No engine is built here; that is left to the next compileCsd.
    if (engine != nullptr && std::abs (engine->sampleRate - newSampleRate) > 1.0)
        engine.reset();
}

//==============================================================================
void VorlithAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int inputChannels = getTotalNumInputChannels();
    const int outputChannels = getTotalNumOutputChannels();

    // Output channels without a matching input may hold leftover data, so they are silenced first.
    // With mono input and stereo output that is channel 1.
    for (int channel = inputChannels; channel < outputChannels; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    {
        // The audio thread must not wait for a swap or a save. If the lock is taken, the input
        // stays in the buffer for this block and is metered below.
        const juce::ScopedTryLock lock (processorLock);

        if (lock.isLocked())
        {
            if (engine == nullptr || ! engine->ready)
            {
                meterLeft.store (0.0f);
                meterRight.store (0.0f);
                return;
            }

            scanSlots (*engine);
            runEngine (*engine, buffer);
        }
    }

    if (outputChannels > 1)
    {
        const auto [left, right] = measureStereoLevels (buffer);
        meterLeft.store (left);
        meterRight.store (right);
    }
    else
    {
        const float left = buffer.getRMSLevel (0, 0, buffer.getNumSamples());
        meterLeft.store (left);
        meterRight.store (left);
    }
}

// Finds moves by comparing each active slot's mapped position with the last value in
// channelValues. setChannelValue writes to the same map, so a value from there that maps back to
// within 0.001 is not queued again.
void VorlithAudioProcessor::scanSlots (CsoundEngine& current)
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = slots.getReference (i);

        if (! slot.active)
            continue;

        const float position = params.getUnchecked (i)->get();
        const float mapped = (slot.max - slot.min) * position + slot.min;
        // A missing name is added here with the value 0, so a fresh channel counts as moved only
        // when its mapped value is more than 0.001 away from 0. A range of 0 to 200 at 0.25 maps
        // to 50, which is stored, sent and queued.
        auto& stored = channelValues[slot.channel];

        // A NaN difference fails the comparison and so counts as unchanged.
        if (! (std::abs (mapped - static_cast<float> (stored)) > 0.001f))
            continue;

        stored = static_cast<double> (mapped);
        current.setChannel (slot.channel, static_cast<double> (mapped));
        queueAutomationChange (i, mapped);
    }
}

void VorlithAudioProcessor::queueAutomationChange (int slotIndex, float value)
{
    // AbstractFifo keeps one place free to tell full from empty, so at most 1023 changes can wait.
    // When it is full the block size is 0 and the change is dropped, which spares the audio thread
    // any wait for the reader.
    const auto scope = automationFifo.write (1);

    if (scope.blockSize1 > 0)
        automationBuffer.getReference (scope.startIndex1) = AutomationChange { slotIndex, value };
}

void VorlithAudioProcessor::runEngine (CsoundEngine& current, juce::AudioBuffer<float>& buffer)
{
    // Mono input is copied to both channels of a scratch buffer so that the engine gets a stereo
    // pair. Other inputs are processed in the host's own buffer.
    if (getTotalNumInputChannels() != 1)
    {
        current.process (buffer);
        return;
    }

    const int frames = buffer.getNumSamples();
    juce::AudioBuffer<float> scratch (2, frames);
    scratch.copyFrom (0, 0, buffer, 0, 0, frames);
    scratch.copyFrom (1, 0, buffer, 0, 0, frames);

    {
        // If another thread holds the engine, scratch still contains the input copies, so the
        // outputs carry the dry input for this block rather than a gap.
        const juce::ScopedTryLock engineHold (current.engineLock);

        if (engineHold.isLocked())
        {
            current.exchange (scratch);
        }
    }

    buffer.copyFrom (0, 0, scratch, 0, 0, frames);

    if (getTotalNumOutputChannels() > 1)
        buffer.copyFrom (1, 0, scratch, 1, 0, frames);
}

//==============================================================================
bool VorlithAudioProcessor::isStorableChannelName (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // The framework's XML reader takes these in an attribute name under any locale; whether it
        // takes a non-ASCII letter depends on the reading process's locale, so those are not stored.
        const bool allowed = c == '_' || c == '-' || c == ':' || c == '.'
                          || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');

        if (! allowed)
            return false;
    }

    return true;
}

void VorlithAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (processorLock);

    juce::XmlElement root ("VORLITH_STATE");
    // Base64 carries line breaks and quotes through an XML attribute unchanged. The length is
    // counted in UTF-8 bytes, not characters, so text with accents is not cut short.
    root.setAttribute ("csdCode64", juce::Base64::toBase64 (csdCode.toRawUTF8(), csdCode.getNumBytesAsUTF8()));
    root.setAttribute ("uiJson64", juce::Base64::toBase64 (uiJson.toRawUTF8(), uiJson.getNumBytesAsUTF8()));

    auto* values = root.createNewChildElement ("PARAMS");

    // A name the XML reader cannot take back would make the whole session unreadable.
    for (const auto& [name, value] : channelValues)
        if (isStorableChannelName (name))
            values->setAttribute (name, value);

    copyXmlToBinary (root, destData);
}

namespace
{
// The framework's own reading takes a lone byte as a code point and UTF-16 surrogate pairs as two
// characters; both are handled here, the rest (BOMs, UTF-8, Windows-1252) is left to it.
juce::String bytesToText (const juce::uint8* data, size_t size)
{
    if (size == 1 && data[0] >= 0x80)
        return juce::String::charToString (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (data[0]));

    const bool bigEndian = size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    const bool littleEndian = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;

    if (! bigEndian && ! littleEndian)
        return juce::String::createStringFromData (data, static_cast<int> (size));

    std::vector<juce::CharPointer_UTF16::CharType> units;

    // Reading starts after the two BOM bytes and joins pairs in the order the BOM gives: FE FF 00
    // 41 yields 0x0041, the letter A. An odd last byte has no partner and is left out.
    for (size_t i = 2; i + 1 < size; i += 2)
        units.push_back (static_cast<juce::CharPointer_UTF16::CharType> (bigEndian ? (data[i] << 8) | data[i + 1]
                                                                                   : (data[i + 1] << 8) | data[i]));

    // CharPointer_UTF16 carries no length and reads up to a zero unit. The terminator also gives a
    // text of nothing but a BOM something to point to.
    units.push_back (0);
    return juce::String (juce::CharPointer_UTF16 (units.data()));
}

juce::String decodeBase64Text (const juce::String& base64)
{
    juce::MemoryOutputStream bytes;

    // Decoding stops at the first bad group; what came before it is kept.
    juce::Base64::convertFromBase64 (bytes, base64);
    return bytesToText (static_cast<const juce::uint8*> (bytes.getData()), bytes.getDataSize());
}
} // namespace

// Restores a session in a fixed order: texts, engine, slot table, channel values. The values come
// last because setChannelValue needs the engine and the bound slots, and because parseUiJson moves
// the parameters to their initial positions, which would override restored ones.
void VorlithAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VORLITH_STATE"))
        return;

    const auto csd64 = xml->getStringAttribute ("csdCode64");
    const auto ui64 = xml->getStringAttribute ("uiJson64");
    const auto csdDecoded = csd64.isNotEmpty() ? decodeBase64Text (csd64) : juce::String();
    const auto uiDecoded = ui64.isNotEmpty() ? decodeBase64Text (ui64) : juce::String();

    juce::String csdCopy, uiCopy;

    {
        const juce::ScopedLock lock (processorLock);

        if (csd64.isNotEmpty())
            csdCode = csdDecoded;

        // The plain attribute is a fallback, read only while the text is still empty after the
        // Base64 step. uiJson follows the same rule.
        if (csdCode.isEmpty())
            csdCode = xml->getStringAttribute ("csdCode");

        if (ui64.isNotEmpty())
            uiJson = uiDecoded;

        if (uiJson.isEmpty())
            uiJson = xml->getStringAttribute ("uiJson");

        csdCopy = csdCode;
        uiCopy = uiJson;
    }

    if (csdCopy.isNotEmpty())
        compileCsd (csdCopy);

    if (uiCopy.isNotEmpty())
        parseUiJson (uiCopy);

    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAMS"))
            continue;

        for (int i = 0; i < child->getNumAttributes(); ++i)
            setChannelValue (child->getAttributeName (i), child->getAttributeValue (i).getDoubleValue());

        break;
    }
}

void VorlithAudioProcessor::getPageSession (juce::String& uiJsonText, juce::String& channelValuesText) const
{
    // channelValuesToJson takes this lock again, which works because CriticalSection is
    // re-entrant.
    const juce::ScopedLock lock (processorLock);
    uiJsonText = uiJson;
    channelValuesText = channelValuesToJson();
}

juce::String VorlithAudioProcessor::channelValuesToJson() const
{
    auto object = std::make_unique<juce::DynamicObject>();

    {
        const juce::ScopedLock lock (processorLock);

        for (const auto& [name, value] : channelValues)
            object->setProperty (juce::Identifier (name), value);
    }

    return juce::JSON::toString (juce::var (object.release()));
}

//==============================================================================
juce::String VorlithAudioProcessor::getCsdCode() const
{
    const juce::ScopedLock lock (processorLock);
    return csdCode;
}

void VorlithAudioProcessor::setCsdCode (const juce::String& text)
{
    const juce::ScopedLock lock (processorLock);
    csdCode = text;
}

juce::String VorlithAudioProcessor::getUiJson() const
{
    const juce::ScopedLock lock (processorLock);
    return uiJson;
}

VorlithAudioProcessor::ChannelValues VorlithAudioProcessor::getChannelValues() const
{
    const juce::ScopedLock lock (processorLock);
    return channelValues;
}

ParameterSlot VorlithAudioProcessor::getSlot (int index) const
{
    const juce::ScopedLock lock (processorLock);
    return slots[index];
}

bool VorlithAudioProcessor::hasEngine() const
{
    const juce::ScopedLock lock (processorLock);
    return engine != nullptr;
}

// processorLock is held throughout, so the engine cannot be swapped out and destroyed while its
// own lock is in use. Code that needs both locks has to take them in this order, or two threads
// could block each other.
bool VorlithAudioProcessor::hasReadyEngine() const
{
    const juce::ScopedLock lock (processorLock);

    if (engine == nullptr)
        return false;

    // The audio thread writes the flag under the engine's own lock.
    const juce::ScopedLock engineHold (engine->engineLock);
    return engine->ready;
}

double VorlithAudioProcessor::getEngineSampleRate() const
{
    const juce::ScopedLock lock (processorLock);
    return engine != nullptr ? engine->sampleRate : 0.0;
}

//==============================================================================
void VorlithAudioProcessor::launchCsdDownload (const juce::String& address)
{
    // Downloaded code runs unchecked, so only https addresses on trusted hosts start a job.
    if (! DownloadAddressPolicy::forThisBuild().isAllowed (address))
        return;

    // Registering before the thread exists lets stopDownloadJobs wait for a job that is still
    // starting. An id of 0 means the jobs have been stopped, so nothing is launched.
    const auto job = downloadJobs.registerJob();

    if (job == 0)
        return;

    // The job holds the processor, never the editor: closing the window must not end it.
    if (! juce::Thread::launch ([this, job, address] { runCsdDownload (job, address); }))
        downloadJobs.endJob (job);
}

void VorlithAudioProcessor::runCsdDownload (CsdDownloadJobs::JobId job, const juce::String& address)
{
    downloadJobs.attachThread (job, juce::Thread::getCurrentThread());

    const auto text = CsdFetch::fetch (address, DownloadAddressPolicy::forThisBuild(), downloadJobs, job);

    if (text.isNotEmpty() && ! downloadJobs.isCancelled (job))
    {
        // The clipboard belongs to the message thread. The lock gives up when the processor is being
        // destroyed there, since that thread then waits for this job; without a message loop it would spin.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            const juce::MessageManagerLock messageThread (juce::Thread::getCurrentThread());

            if (messageThread.lockWasGained())
                juce::SystemClipboard::copyTextToClipboard ({});
        }

        // The text is stored before it compiles, so it remains the session's text even if the
        // compile fails and the previous engine plays on.
        setCsdCode (text);
        compileCsd (text);
    }

    // This has to stay the last use of the processor in the job: once it has ended, a destructor
    // waiting in stopDownloadJobs may go on and free the object.
    downloadJobs.endJob (job);
}

void VorlithAudioProcessor::stopDownloadJobs()
{
    downloadJobs.stop();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return std::make_unique<VorlithAudioProcessor>().release();
}
