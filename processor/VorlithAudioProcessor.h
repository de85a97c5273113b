#pragma once

#include "CsdDownloadJobs.h"
#include "CsoundEngine.h"
#include "DynamicParameter.h"
#include "ParameterSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>

/** The plug-in instance: the current Csound engine, the 30 page-bound host parameters,
    the session texts and channel values, and what passes to the editor.

    Lock rule: engine, channelValues, the slot table, csdCode and uiJson are only touched under
    processorLock; the audio thread only try-locks it. No host call is made while it is held.
*/
class VorlithAudioProcessor final : public juce::AudioProcessor
{
public:
    using ChannelValues = std::map<juce::String, double>;

    static constexpr int numSlots = 30;
    static constexpr int automationQueueSize = 1024;

    VorlithAudioProcessor();
    ~VorlithAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Slots and channels
    void parseUiJson (const juce::String& text);
    void setUiJson (const juce::String& text);
    void setChannelValue (const juce::String& name, double value);
    juce::String getSlotName (int index) const;
    juce::String getSlotValueText (int index, float normalisedValue) const;
    bool popAutomationChange (juce::String& channel, float& value);

    // Engines
    void compileCsd (const juce::String& csdText);
    void releaseEngine();
    bool takeCompileStatus (juce::String& message, bool& success);

    // Session
    juce::String channelValuesToJson() const;

    /** The stored UI JSON and the channel-values JSON, taken together in one hold of the lock. */
    void getPageSession (juce::String& uiJsonText, juce::String& channelValuesText) const;

    // Read by the editor and tests; fixed at construction or atomic.
    juce::File getBaseDirectory() const                  { return baseDirectory; }
    const juce::Uuid& getInstanceId() const noexcept     { return instanceId; }
    float getMeterLeft() const noexcept                  { return meterLeft.load(); }
    float getMeterRight() const noexcept                 { return meterRight.load(); }
    DynamicParameter& getSlotParameter (int index) const { return *params.getUnchecked (index); }

    // Consistent copies for the editor and tests, taken under processorLock.
    juce::String getCsdCode() const;
    juce::String getUiJson() const;
    ChannelValues getChannelValues() const;
    ParameterSlot getSlot (int index) const;
    bool hasEngine() const;
    bool hasReadyEngine() const;
    double getEngineSampleRate() const;
    int getQueuedAutomationChanges() const noexcept      { return automationFifo.getNumReady(); }

    // Tests hold these from another thread to see what a block does while a swap or a write runs.
    juce::CriticalSection& getProcessorLockForTesting() noexcept { return processorLock; }
    juce::CriticalSection* getEngineLockForTesting()
    {
        const juce::ScopedLock lock (processorLock);
        return engine != nullptr ? &engine->engineLock : nullptr;
    }

    /** Stores a CSD text as the session's, as a download or a restore does before compiling it. */
    void setCsdCode (const juce::String& text);

    // Downloads
    /** Starts a job that fetches the CSD at an allowed https address, stores it and compiles it;
        anything else starts nothing. Returns at once. */
    void launchCsdDownload (const juce::String& address);

    /** Cancels every download job and returns once none runs; no job starts afterwards. */
    void stopDownloadJobs();

    int getNumRunningDownloads() const                   { return downloadJobs.getNumRunning(); }

    /** The file name of the Csound library that may lie beside the module. */
    static juce::String getCsoundLibraryFileName();

    /** Whether a channel name can be stored as an XML attribute name and read back. */
    static bool isStorableChannelName (const juce::String& name);

protected:
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

private:
    void setUpProcessEnvironment();
    void createSlotParameters();
    void scanSlots (CsoundEngine& current);
    void runEngine (CsoundEngine& current, juce::AudioBuffer<float>& buffer);
    void queueAutomationChange (int slotIndex, float value);
    float toNormalised (const ParameterSlot& slot, float channelValue) const;
    void runCsdDownload (CsdDownloadJobs::JobId job, const juce::String& address);

    std::unique_ptr<CsoundEngine> engine;
    juce::CriticalSection processorLock;
    ChannelValues channelValues;
    const juce::Uuid instanceId;
    juce::String csdCode;
    juce::String uiJson;
    std::atomic<float> meterLeft { 0.0f };
    std::atomic<float> meterRight { 0.0f };
    juce::File baseDirectory;
    juce::CriticalSection statusLock;
    bool statusPending = false;
    bool statusSuccess = false;
    juce::String statusMessage;
    juce::Array<DynamicParameter*> params;
    juce::Array<ParameterSlot> slots;
    juce::AbstractFifo automationFifo { automationQueueSize };
    juce::Array<AutomationChange> automationBuffer;
    CsdDownloadJobs downloadJobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlithAudioProcessor)
};
