// Language files: a translation file changes only the texts it names and
// nothing once the default language is back; a definitions file that fails to
// load changes nothing, one that loads keeps the texts already registered.
#include "fuzz/fuzz_check.h"

#include "core/VNTLanguage.h"
#include "core/VNTObjFactory.h"

#include <filesystem>

using namespace vnt;

namespace {

constexpr int kIds = 40;
constexpr int kUnnamedId = 987654; // checked only when the file does not mention it

Ref<TVNTLanguageImpl> NewLanguage()
{
    Ref<TVNTLanguageImpl> lang(TVNTObject::Create<TVNTLanguageImpl>());
    for (int id = 1; id <= kIds; ++id)
        lang->AddLangConst(id, "builtin " + std::to_string(id));
    lang->AddLangConst(kUnnamedId, "unnamed");
    lang->SetDefaultLanguage("Deutsch");
    return lang;
}

std::string Texts(const Ref<TVNTLanguageImpl> &lang)
{
    std::string out = lang->GetHelpFileName() + "\n";
    for (int id = 1; id <= kIds; ++id)
        out += lang->Entry(id) + "\n";
    return out + lang->Entry(kUnnamedId);
}

std::string Folder(const char *name)
{
    const std::string folder = fuzz::ScratchFolder() + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
}

void TranslationFile(std::string_view bytes)
{
    const std::string folder = Folder("lang");
    fuzz::WriteScratchFile("lang/fuzz.lng", bytes);
    auto lang = NewLanguage();
    const std::string builtin = Texts(lang);
    lang->AddLangPath(folder);
    // the file's first line names its language
    std::string name(bytes.substr(0, bytes.find_first_of("\r\n")));
    lang->SetLanguage(name.empty() ? "fuzz" : name);
    (void)Texts(lang);
    if (bytes.find(std::to_string(kUnnamedId)) == std::string_view::npos)
        VNT_FUZZ_CHECK(lang->Entry(kUnnamedId) == "unnamed");
    // back to the built-in language: every translation is gone
    lang->SetLanguage("Deutsch");
    VNT_FUZZ_CHECK(Texts(lang) == builtin);
}

void DefinitionsFile(std::string_view bytes)
{
    const std::string path = fuzz::WriteScratchFile("texts.def", bytes);
    auto lang = NewLanguage();
    const std::string before = Texts(lang);
    bool loaded = false;
    try {
        loaded = lang->LoadDefFromFile(path);
    } catch (const std::exception &) {
        loaded = false;
    }
    if (!loaded) {
        VNT_FUZZ_CHECK(Texts(lang) == before);
        return;
    }
    // texts registered before the file keep their first text
    for (int id = 1; id <= kIds; ++id)
        VNT_FUZZ_CHECK(lang->Entry(id) == "builtin " + std::to_string(id));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes = fuzz::Bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        TranslationFile(bytes);
    else
        DefinitionsFile(bytes);
    return 0;
}
