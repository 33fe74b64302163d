#include "engine/search_locations.h"

#include "places/special_folders.h"

namespace kelvane {

TSearchLocations SystemSearchLocations(const std::string& officeRecent)
{
    return SystemSearchLocations(officeRecent, GetSpecialFolderPath);
}

TSearchLocations SystemSearchLocations(
    const std::string& officeRecent, const std::function<std::string(int csidl)>& specialFolder)
{
    TSearchLocations places;
    places.Recent = specialFolder(CSIDL_RECENT);
    places.OfficeRecent = officeRecent;
    places.InternetCache = specialFolder(CSIDL_INTERNET_CACHE);
    places.Desktop = specialFolder(CSIDL_DESKTOP);
    places.CommonDesktop = specialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    places.StartMenu = specialFolder(CSIDL_STARTMENU);
    places.CommonStartMenu = specialFolder(CSIDL_COMMON_STARTMENU);
    return places;
}

} // namespace kelvane
