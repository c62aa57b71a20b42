// varnolt_lv2_describe URI: what an LV2 host reads about a plug-in through
// lilv (the library behind jalv, Ardour and most Linux hosts), as plain text
// lines a test can compare:
//
//   plugin URI NAME
//   parameter ID "LABEL" default D range MIN..MAX: V=TEXT, V=TEXT, ...
//   preset "LABEL"
//
// The plug-in is found on $LV2_PATH. Exits 1 when the URI is not there.
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kRdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

struct Uris
{
    explicit Uris (LilvWorld* w) : world (w) {}
    ~Uris()
    {
        for (auto* n : { label, value, writable, minimum, maximum, defaultValue, scalePoint, preset })
            lilv_node_free (n);
    }
    LilvWorld* world;
    LilvNode* label = lilv_new_uri (world, kRdfsLabel);
    LilvNode* value = lilv_new_uri (world, kRdfValue);
    LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
    LilvNode* minimum = lilv_new_uri (world, LV2_CORE__minimum);
    LilvNode* maximum = lilv_new_uri (world, LV2_CORE__maximum);
    LilvNode* defaultValue = lilv_new_uri (world, LV2_CORE__default);
    LilvNode* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
    LilvNode* preset = lilv_new_uri (world, LV2_PRESETS__Preset);
};

// A number as a host shows it: integers without a fraction.
std::string number (LilvNode* node)
{
    if (node == nullptr)
        return "?";
    const float v = lilv_node_as_float (node);
    lilv_node_free (node);
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) v);
    return text;
}

std::string text (LilvNode* node)
{
    if (node == nullptr)
        return "";
    std::string s = lilv_node_as_string (node);
    lilv_node_free (node);
    return s;
}

void describeParameter (const Uris& u, const LilvNode* param, const std::string& pluginUri)
{
    auto* world = u.world;
    std::string id = lilv_node_as_uri (param);
    if (id.rfind (pluginUri + ":", 0) == 0)
        id = id.substr (pluginUri.size() + 1);

    std::vector<std::pair<float, std::string>> points;
    if (LilvNodes* found = lilv_world_find_nodes (world, param, u.scalePoint, nullptr))
    {
        LILV_FOREACH (nodes, i, found)
        {
            const LilvNode* point = lilv_nodes_get (found, i);
            LilvNode* v = lilv_world_get (world, point, u.value, nullptr);
            points.emplace_back (v != nullptr ? lilv_node_as_float (v) : -1.0f, text (lilv_world_get (world, point, u.label, nullptr)));
            lilv_node_free (v);
        }
        lilv_nodes_free (found);
    }
    std::sort (points.begin(), points.end());

    std::string line = "parameter " + id + " \"" + text (lilv_world_get (world, param, u.label, nullptr)) + "\" default "
                     + number (lilv_world_get (world, param, u.defaultValue, nullptr)) + " range "
                     + number (lilv_world_get (world, param, u.minimum, nullptr)) + ".."
                     + number (lilv_world_get (world, param, u.maximum, nullptr)) + ":";
    for (size_t i = 0; i < points.size(); ++i)
    {
        char v[32];
        std::snprintf (v, sizeof (v), "%g", (double) points[i].first);
        line += (i == 0 ? " " : ", ") + std::string (v) + "=" + points[i].second;
    }
    std::puts (line.c_str());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: varnolt_lv2_describe PLUGIN_URI\n", stderr);
        return 2;
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    int result = 1;
    {
        const Uris u (world);
        LilvNode* uri = lilv_new_uri (world, argv[1]);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        if (plugin != nullptr)
        {
            // Asking for the name loads the plug-in's data files.
            std::printf ("plugin %s %s\n", argv[1], text (lilv_plugin_get_name (plugin)).c_str());
            if (LilvNodes* params = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), u.writable, nullptr))
            {
                LILV_FOREACH (nodes, i, params)
                    describeParameter (u, lilv_nodes_get (params, i), argv[1]);
                lilv_nodes_free (params);
            }
            if (LilvNodes* presets = lilv_plugin_get_related (plugin, u.preset))
            {
                LILV_FOREACH (nodes, i, presets)
                {
                    const LilvNode* preset = lilv_nodes_get (presets, i);
                    lilv_world_load_resource (world, preset);
                    std::printf ("preset \"%s\"\n", text (lilv_world_get (world, preset, u.label, nullptr)).c_str());
                }
                lilv_nodes_free (presets);
            }
            result = 0;
        }
        else
        {
            std::fprintf (stderr, "varnolt_lv2_describe: no plug-in %s on the LV2 path\n", argv[1]);
        }
        lilv_node_free (uri);
    }
    lilv_world_free (world);
    return result;
}
