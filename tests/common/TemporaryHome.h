#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

/** Points HOME at a fresh folder while it lives, so the plug-in's cache folder and debug log
    never land in the real user's configuration. Free of JUCE, for hosts that load the bundle bare.
*/
class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlith-home-XXXXXX").string();

        if (mkdtemp (pattern.data()) != nullptr)
        {
            folder = pattern;
            setenv ("HOME", folder.c_str(), 1);
            unsetenv ("XDG_CONFIG_HOME");
        }
    }

    ~TemporaryHome()
    {
        std::error_code ignored;

        if (! folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    const std::string& getPath() const noexcept   { return folder; }

private:
    std::string folder;
};
