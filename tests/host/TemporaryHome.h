#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

/** Points HOME at a fresh folder for the life of the process, so the plug-in's cache folder and
    debug log never land in the real user's configuration.
*/
class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlith-host-XXXXXX").string();

        if (mkdtemp (pattern.data()) != nullptr)
        {
            folder = pattern;
            setenv ("HOME", folder.c_str(), 1);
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
