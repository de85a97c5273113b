// Loads a copy of the built module from a folder of its own, as a host would, to see what the
// processor's construction does beside that module: library load, search path, log lines.
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace Steinberg;

// The name the library copy gets beside the module and the name isLoaded asks for; both have to be
// the same path, or the load check would look at another file.
const char* const csoundLibraryName = "libcsound64.so.6.0";
const char* const systemCsoundLibrary = "/usr/lib/x86_64-linux-gnu/libcsound64.so.6.0";
const std::string startLine = "--- PLUGIN INICIADO (Static Linking Mode) ---";
const std::string loadedLine = "SUCESSO: csound64.dll carregada.";
const std::string failedLine = "ERRO: Falha ao carregar csound64.dll.";

fs::path makeTemporaryFolder (const std::string& name)
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // buffer and not the constant text of the string. The random ending gives each call a folder
    // of its own, even for a repeated name.
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back (0);
    return fs::path (mkdtemp (buffer.data()));
}

// Copies the text, because a later setenv or unsetenv may invalidate the pointer from getenv. An
// unset variable gives nullopt and so stays distinct from one that is set but empty.
std::optional<std::string> environmentValue (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

// VST3 objects are reference counted, so the smart pointer has to give its reference back with
// release and must not delete the object.
struct ComponentRelease
{
    void operator() (Vst::IComponent* component) const { component->release(); }
};

using ComponentPtr = std::unique_ptr<Vst::IComponent, ComponentRelease>;

/** A module file opened through its VST3 entry points; never closed, like the Csound library it may load. */
class LoadedModule
{
public:
    // Opens the file, runs its entry function, then takes the factory and looks for the audio
    // effect class. Each failure leaves hasComponentClass false, which is what isReady reports.
    explicit LoadedModule (const fs::path& file)
    {
        handle = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            // dlerror describes the latest failed call and clears it on reading, so it is read
            // before any other dl function runs.
            error = dlerror();
            return;
        }

        using EntryFunction = bool (*) (void*);
        using FactoryFunction = IPluginFactory* (*)();

        // The module's own set-up has to run before the factory is asked for. A module without
        // this symbol is still used.
        if (auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry")))
            entry (handle);

        if (auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory")))
            factory = getFactory();

        if (factory == nullptr)
            return;

        // Categories are compared as text and the class identifier is copied out, since info lives
        // for one round only. If several classes match, the last one is kept.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (componentClass, info.cid, sizeof (TUID));
                hasComponentClass = true;
            }
        }
    }

    // The factory goes before ModuleExit, because it belongs to the module being shut down. The
    // code stays mapped afterwards, as there is no dlclose.
    ~LoadedModule()
    {
        if (factory != nullptr)
            factory->release();

        using ExitFunction = bool (*)();

        if (handle != nullptr)
            if (auto exitModule = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit")))
                exitModule();
    }

    bool isReady() const { return hasComponentClass; }

    // Needs isReady to be true, since it uses the factory unchecked. The object comes with one
    // reference, which the returned pointer takes over; a refused creation gives an empty pointer.
    ComponentPtr createComponent()
    {
        void* object = nullptr;

        if (factory->createInstance (componentClass, Vst::IComponent_iid, &object) != kResultOk)
            return {};

        return ComponentPtr (static_cast<Vst::IComponent*> (object));
    }

    // Filled only when dlopen fails; a module that opens but offers no audio effect class leaves
    // it empty.
    std::string error;

private:
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    TUID componentClass {};
    bool hasComponentClass = false;
};

// What lies under the library's name. The last two values exist on disk but cannot be opened as a
// library, which separates "not there" from "failed to load".
enum class LibraryBeside
{
    none,
    realLibrary,
    bogusFile,
    folder,
};

/** A fresh home and a fresh folder holding a copy of the built module, and perhaps a Csound library. */
class ModuleStartUp : public ::testing::Test
{
protected:
    // Also called by hand between rounds of one test. Running it twice does no harm: the saved
    // values are simply set again and remove_all accepts a path that is gone.
    void TearDown() override
    {
        restore ("PATH", pathBefore);
        restore ("HOME", homeBefore);
        fs::remove_all (moduleFolder);
        fs::remove_all (home);
    }

    // The environment and the neighbouring file are set up before the module is opened. A new copy
    // is needed each time, because dlopen hands back the already open library when it meets the
    // same file again.
    void prepare (const std::string& folderName, LibraryBeside library)
    {
        home = makeTemporaryFolder ("vorlith-home");
        setenv ("HOME", home.c_str(), 1);
        // This variable would take precedence over .config in the home folder, where the tests
        // expect the cache.
        unsetenv ("XDG_CONFIG_HOME");
        // An earlier instance in this process may have set it; clearing it makes a later value
        // proof of the new construction.
        unsetenv ("WEBVIEW2_USER_DATA_FOLDER");

        moduleFolder = makeTemporaryFolder (folderName);
        fs::copy_file (VORLITH_MODULE_FILE, moduleFolder / "Vorlith.so");

        const auto besideModule = moduleFolder / csoundLibraryName;

        switch (library)
        {
            case LibraryBeside::none:        break;
            case LibraryBeside::realLibrary: fs::copy_file (systemCsoundLibrary, besideModule); break;
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before the module looks at it.
            case LibraryBeside::bogusFile:   std::ofstream (besideModule) << "not a shared library"; break;
            case LibraryBeside::folder:      fs::create_directory (besideModule); break;
        }

        module = std::make_unique<LoadedModule> (moduleFolder / "Vorlith.so");
        ASSERT_TRUE (module->isReady()) << module->error;
    }

    ComponentPtr createComponent()
    {
        auto component = module->createComponent();
        EXPECT_NE (component, nullptr);
        return component;
    }

    std::string cacheFolder() const { return (home / ".config" / "Vorlith_Cache").string(); }

    // The order is part of the expectation: start, base folder, library result, WebView folder.
    // Without a library beside the module there is no result line, hence the optional.
    std::vector<std::string> expectedLines (const std::optional<std::string>& libraryLine) const
    {
        std::vector<std::string> lines { startLine, "Diret\xc3\xb3rio Base: " + moduleFolder.string() };

        if (libraryLine)
            lines.push_back (*libraryLine);

        lines.push_back ("Ambiente WebView2 configurado: WEBVIEW2_USER_DATA_FOLDER=" + cacheFolder());
        return lines;
    }

    /** Every line's message after its time text; a line without CR LF shows up as a failure. */
    std::vector<std::string> logMessages() const
    {
        std::ifstream file (home / ".config" / "Vorlith_Cache" / "vorl_aax_debug.txt", std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        auto text = content.str();
        std::vector<std::string> messages;

        while (! text.empty())
        {
            const auto end = text.find ("\r\n");

            if (end == std::string::npos)
            {
                messages.push_back ("<no CR LF: " + text + ">");
                break;
            }

            const auto line = text.substr (0, end);
            // Only the first colon followed by a space ends the time text. Messages contain that
            // pair too, so "time: SUCESSO: csound64.dll carregada." must yield "SUCESSO:
            // csound64.dll carregada.".
            const auto separator = line.find (": ");
            messages.push_back (separator == std::string::npos ? "<no time text: " + line + ">" : line.substr (separator + 2));
            text.erase (0, end + 2);
        }

        return messages;
    }

    // RTLD_NOLOAD finds a library only if it is already in the process, so asking does not load
    // it. A hit adds a reference, which dlclose takes away again.
    static bool isLoaded (const fs::path& library)
    {
        auto* handle = dlopen (library.c_str(), RTLD_NOW | RTLD_NOLOAD);

        if (handle == nullptr)
            return false;

        dlclose (handle);
        return true;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    // Both values are captured when the fixture is built, before prepare replaces HOME or a test
    // changes PATH.
    const std::optional<std::string> pathBefore = environmentValue ("PATH");
    const std::optional<std::string> homeBefore = environmentValue ("HOME");
    // The last entry has non-ASCII bytes, so a conversion that damaged the old path would show up
    // in the comparison.
    const std::string previousPath = "/usr/local/bin:/usr/bin:/bin:/opt/b\xc3\xafn-\xe6\x97\xa5";
    fs::path home, moduleFolder;
    std::unique_ptr<LoadedModule> module;
};

class LibraryFolderName : public ModuleStartUp,
                          public ::testing::WithParamInterface<const char*>
{
};

TEST_P (LibraryFolderName, CsoundLibraryBesideTheModuleIsLoadedAndPutFirstOnThePath)
{
    prepare (GetParam(), LibraryBeside::realLibrary);
    setenv ("PATH", previousPath.c_str(), 1);
    // Without this check first, the final one could not show that construction did the loading.
    ASSERT_FALSE (isLoaded (moduleFolder / csoundLibraryName));

    const auto component = createComponent();

    EXPECT_EQ (logMessages(), expectedLines (loadedLine));
    EXPECT_EQ (environmentValue ("PATH"), moduleFolder.string() + ":" + previousPath);
    EXPECT_EQ (environmentValue ("WEBVIEW2_USER_DATA_FOLDER"), cacheFolder());
    EXPECT_TRUE (fs::is_directory (cacheFolder()));
    EXPECT_TRUE (isLoaded (moduleFolder / csoundLibraryName));
}

// The second name is split after \xb3 because the following d is a hexadecimal digit and would be
// read as part of the escape.
INSTANTIATE_TEST_SUITE_P (Folders, LibraryFolderName,
                          ::testing::Values ("vorlith-module", "vorlith-m\xc3\xb3" "dulo-\xe6\x97\xa5\xe6\x9c\xac"),
                          [] (const auto& info) { return info.index == 0 ? std::string ("Ascii") : std::string ("NonAscii"); });

// The separator is written even with nothing to follow it, so the result is "folder:" and not
// "folder".
TEST_F (ModuleStartUp, UnsetPathBecomesTheFolderAndASeparator)
{
    prepare ("vorlith-module", LibraryBeside::realLibrary);
    unsetenv ("PATH");

    const auto component = createComponent();

    EXPECT_EQ (environmentValue ("PATH"), moduleFolder.string() + ":");
    EXPECT_EQ (logMessages(), expectedLines (loadedLine));
}

TEST_F (ModuleStartUp, EachInstancePutsTheFolderInFrontAgain)
{
    prepare ("vorlith-module", LibraryBeside::realLibrary);
    setenv ("PATH", previousPath.c_str(), 1);

    const auto first = createComponent();
    const auto second = createComponent();

    const auto folder = moduleFolder.string();
    // The folder is not checked for being there already: two instances give
    // "folder:folder:previous".
    EXPECT_EQ (environmentValue ("PATH"), folder + ":" + folder + ":" + previousPath);

    auto twice = expectedLines (loadedLine);
    // A separate copy is needed, as a vector may not insert a range of its own elements.
    const auto once = twice;
    twice.insert (twice.end(), once.begin(), once.end());
    EXPECT_EQ (logMessages(), twice);
}

// The path is extended even though the load fails; what counts for PATH is that something exists
// under the library's name.
TEST_F (ModuleStartUp, UnloadableLibraryEntryIsLoggedAsAFailure)
{
    for (const auto entry : { LibraryBeside::bogusFile, LibraryBeside::folder })
    {
        prepare ("vorlith-module", entry);
        setenv ("PATH", previousPath.c_str(), 1);

        const auto component = createComponent();

        EXPECT_EQ (logMessages(), expectedLines (failedLine));
        EXPECT_EQ (environmentValue ("PATH"), moduleFolder.string() + ":" + previousPath);

        // Undoes this round before prepare makes new folders. The component is still alive here,
        // which works because mapped files outlive their removal from disk.
        TearDown();
    }
}

// With nothing to load, both the path change and the library log line drop out, while the WebView
// folder is still set.
TEST_F (ModuleStartUp, WithoutTheLibraryThePathIsLeftAlone)
{
    prepare ("vorlith-module", LibraryBeside::none);
    setenv ("PATH", previousPath.c_str(), 1);

    const auto component = createComponent();

    EXPECT_EQ (logMessages(), expectedLines (std::nullopt));
    EXPECT_EQ (environmentValue ("PATH"), previousPath);
    EXPECT_EQ (environmentValue ("WEBVIEW2_USER_DATA_FOLDER"), cacheFolder());
}
} // namespace
