// Checks the hosting guide's C# declarations (compiled together with this file) against the
// library: every export of Telvoro.def is declared, by its name, as a cdecl import of
// Telvoro.dll, and nothing else is; TelvoroStreamStats and TelvoroFrame have the header's sizes
// and offsets as the marshaller lays them out; every constant has the header's value. Arguments: the export list and
// the output of HeaderLayout.c. Prints one line per fault and exits with 1 when there is one.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

static class GuideDeclarationsCheck
{
    static int faults;

    static void Fault(string what)
    {
        Console.WriteLine("fault: " + what);
        ++faults;
    }

    static List<string> ExportNames(string defPath)
    {
        var names = new List<string>();
        foreach (string line in File.ReadAllLines(defPath))
        {
            string[] words = line.Trim().Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
            if (words.Length == 2 && words[1].StartsWith("@")) names.Add(words[0]);
        }
        return names;
    }

    static void CheckImports(List<string> exports)
    {
        var declared = new HashSet<string>();
        foreach (MethodInfo method in typeof(Telvoro).GetMethods(BindingFlags.Public | BindingFlags.Static))
        {
            var import = (DllImportAttribute)Attribute.GetCustomAttribute(method, typeof(DllImportAttribute));
            if (import == null) continue;
            string name = import.EntryPoint ?? method.Name;
            declared.Add(name);
            if (!exports.Contains(name)) Fault(name + " is declared but not exported");
            if (import.Value != "Telvoro.dll") Fault(name + " imports from " + import.Value);
            if (import.CallingConvention != CallingConvention.Cdecl) Fault(name + " is not Cdecl");
            if (method.ReturnType != typeof(int)) Fault(name + " does not return int");
        }
        foreach (string name in exports)
            if (!declared.Contains(name)) Fault(name + " is exported but not declared");
    }

    static void CheckHeader(string layoutPath)
    {
        Type stats = typeof(TelvoroStreamStats);
        foreach (string line in File.ReadAllLines(layoutPath))
        {
            string[] words = line.Split(' ');
            if (words[0] == "size")
            {
                int size = Marshal.SizeOf(stats);
                if (size != int.Parse(words[1])) Fault("TelvoroStreamStats is " + size + " bytes");
            }
            else if (words[0] == "field")
            {
                if (stats.GetField(words[1]) == null)
                {
                    Fault("TelvoroStreamStats has no field " + words[1]);
                    continue;
                }
                int offset = Marshal.OffsetOf(stats, words[1]).ToInt32();
                if (offset != int.Parse(words[2])) Fault(words[1] + " at offset " + offset);
            }
            else if (words[0] == "framesize")
            {
                int size = Marshal.SizeOf(typeof(TelvoroFrame));
                if (size != int.Parse(words[1])) Fault("TelvoroFrame is " + size + " bytes");
            }
            else if (words[0] == "framefield")
            {
                if (typeof(TelvoroFrame).GetField(words[1]) == null)
                {
                    Fault("TelvoroFrame has no field " + words[1]);
                    continue;
                }
                int offset = Marshal.OffsetOf(typeof(TelvoroFrame), words[1]).ToInt32();
                if (offset != int.Parse(words[2])) Fault("frame's " + words[1] + " at offset " + offset);
            }
            else if (words[0] == "value")
            {
                FieldInfo constant = typeof(Telvoro).GetField(words[1]);
                if (constant == null)
                    Fault("no constant " + words[1]);
                else if ((int)constant.GetValue(null) != int.Parse(words[2]))
                    Fault(words[1] + " is " + constant.GetValue(null));
            }
        }
    }

    static int Main(string[] args)
    {
        List<string> exports = ExportNames(args[0]);
        if (exports.Count == 0) Fault("no exports in " + args[0]);
        CheckImports(exports);
        CheckHeader(args[1]);
        Console.WriteLine(faults == 0
            ? "the guide's C# declarations match the " + exports.Count + " exports and the header"
            : faults + " faults in the guide's C# declarations");
        return faults == 0 ? 0 : 1;
    }
}
