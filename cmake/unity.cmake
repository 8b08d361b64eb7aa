# Sources compiled on their own in a unity build (PVO_UNITY_BUILD), by their path in the
# tree. Each defines, at file scope or in an unnamed namespace, a name that another file of
# its target defines too (kModule, a test's helpers), or includes a header that clashes with
# what another file's headers define (glib after Qt's keywords). The list is such that all
# the other files of a target compile as one batch, so files may move between batches as
# targets grow; a new file that clashes in its batch ("redefinition of", "is ambiguous")
# joins the list. Applied once every folder is in, to every target that compiles a file.
set(PVO_UNITY_ALONE
  config/definitionsdlg.cpp
  config/logindlg.cpp
  config/maindlg.cpp
  config/pwdmgr.cpp
  config/qzinfodlg.cpp
  config/registrationdlg.cpp
  emailprofile/server.cpp
  emailprofile/structure.cpp
  emailprofile/utils.cpp
  emailprofile/valuelists.cpp
  groupware/harnel/declare.cpp
  mail/file.cpp
  platform/connector/tests/store_test.cpp
  platform/zephrin/acl.cpp
  platform/zephrin/collcategories.cpp
  platform/zephrin/collection.cpp
  platform/zephrin/collindex.cpp
  platform/zephrin/collnavigation.cpp
  platform/zephrin/collsearch.cpp
  platform/zephrin/database.cpp
  platform/zephrin/design.cpp
  platform/zephrin/formulaeval.cpp
  platform/zephrin/note.cpp
  platform/zephrin/search.cpp
  platform/zephrin/tests/collection_test.cpp
  platform/zephrin/tests/view_test.cpp
  platform/zephrin/view.cpp
  records/qvrhelper.cpp
  recordsui/oneshotpage.cpp
  recordsui/tests/fileplan_test.cpp
  recordsui/tests/weblaunch_test.cpp
  security/rzpvoacl.cpp
  toolkit/api/pymexception.cpp
  toolkit/api/pymsession.cpp
  toolkit/api/tests/database_test.cpp
  toolkit/cppapi/error.cpp
  toolkit/cppapi/objlist.cpp
  toolkit/cppapi/session.cpp
  toolkit/cppapi/tests/acl_test.cpp
  toolkit/cppapi/tests/attach_test.cpp
  toolkit/cppapi/tests/database_test.cpp
  toolkit/cppapi/tests/lockbytes_test.cpp
  toolkit/cppapi/tests/navigator_test.cpp
  toolkit/cppapi/tests/note_test.cpp
  toolkit/cppapi/tests/notebody_test.cpp
  toolkit/cppapi/tests/ole_test.cpp
  toolkit/cppapi/tests/session_test.cpp
  toolkit/cppapi/tests/sessview_test.cpp
  toolkit/cppapi/tests/values_test.cpp
  toolkit/cppapi/tests/vkformula_test.cpp
  toolkit/cppapi/tests/vnavbody_test.cpp
  toolkit/cppapi/ventbody.cpp
  toolkit/cppapi/vfcache.cpp
  toolkit/cppapi/vkaclent.cpp
  toolkit/cppapi/vkattach.cpp
  toolkit/cppapi/vkcommon.cpp
  toolkit/cppapi/vkdbbody.cpp
  toolkit/cppapi/vkdbcopy.cpp
  toolkit/cppapi/vkdbcreate.cpp
  toolkit/cppapi/vkdbprop.cpp
  toolkit/cppapi/vkdbview.cpp
  toolkit/cppapi/vkdoc.cpp
  toolkit/cppapi/vkdtime.cpp
  toolkit/cppapi/vkidtab.cpp
  toolkit/cppapi/vkitem.cpp
  toolkit/cppapi/vklockbyt.cpp
  toolkit/cppapi/vknotearray.cpp
  toolkit/cppapi/vknoteb.cpp
  toolkit/cppapi/vknoteitem.cpp
  toolkit/cppapi/vkole.cpp
  toolkit/cppapi/vkstring.cpp
  toolkit/cppapi/vktext.cpp
  toolkit/cppapi/vkvfcolumn.cpp
  toolkit/cppapi/vkview.cpp
  toolkit/design/desnoteb.cpp
  toolkit/design/tests/actions_test.cpp
  toolkit/design/tests/agent_test.cpp
  toolkit/design/tests/desnote_test.cpp
  toolkit/design/tests/formcode_test.cpp
  toolkit/design/tests/formfields_test.cpp
  toolkit/design/tests/forms_test.cpp
  toolkit/design/tests/search_test.cpp
  toolkit/design/tests/simple_test.cpp
  toolkit/design/vkaction.cpp
  toolkit/design/vkactions.cpp
  toolkit/design/vkagent.cpp
  toolkit/design/vkfield.cpp
  toolkit/design/vkfieldprop.cpp
  toolkit/design/vkform.cpp
  toolkit/design/vkformbodies.cpp
  toolkit/design/vkformcode.cpp
  toolkit/design/vkformfields.cpp
  toolkit/design/vkframeset.cpp
  toolkit/design/vkimgres.cpp
  toolkit/design/vkresource.cpp
  toolkit/design/vksearchrec.cpp
  toolkit/design/vkshfield.cpp
  toolkit/design/vksimple.cpp
  toolkit/design/vksubform.cpp
  toolkit/exporter/pymo/aclconv.cpp
  toolkit/exporter/pymo/actionbar.cpp
  toolkit/exporter/pymo/dbconv.cpp
  toolkit/exporter/pymo/desconv.cpp
  toolkit/exporter/pymo/formconv.cpp
  toolkit/exporter/pymo/noteconv.cpp
  toolkit/exporter/pymo/rtsection.cpp
  toolkit/exporter/pymo/rttable.cpp
  toolkit/exporter/pymo/timedate.cpp
  toolkit/exporter/pymo/viewconv.cpp
  toolkit/exporter/tests/design_test.cpp
  toolkit/exporter/tests/sample_test.cpp
  toolkit/importer/design_fields.cpp
  toolkit/importer/richtext.cpp
  toolkit/importer/tests/richtext_test.cpp
  toolkit/richtext/tests/attach_test.cpp
  toolkit/richtext/tests/hotspot_test.cpp
  toolkit/richtext/tests/subform_test.cpp
  toolkit/richtext/vkapplet.cpp
  toolkit/richtext/vkcdrec.cpp
  toolkit/richtext/vkcell.cpp
  toolkit/richtext/vkgraphic.cpp
  toolkit/richtext/vkmblock.cpp
  toolkit/richtext/vkpabdef.cpp
  toolkit/richtext/vkparstl.cpp
  toolkit/richtext/vkrtattach.cpp
  toolkit/richtext/vkrtbcnt.cpp
  toolkit/richtext/vkrtbdy2.cpp
  toolkit/richtext/vkrtbody.cpp
  toolkit/richtext/vkrtcb3.cpp
  toolkit/richtext/vkrtcb4.cpp
  toolkit/richtext/vkrtchar.cpp
  toolkit/richtext/vkrtcrsr.cpp
  toolkit/richtext/vkrtlink.cpp
  toolkit/richtext/vkrtobjb.cpp
  toolkit/richtext/vkrtparagraphs.cpp
  toolkit/richtext/vksection.cpp
  toolkit/richtext/vktablegeometry.cpp
)

function(_pvo_unity_alone)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(sources ${t} SOURCES)
      if(NOT sources)
        continue()
      endif()
      foreach(s IN LISTS sources)
        get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${dir})
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
        if(rel IN_LIST PVO_UNITY_ALONE)
          set_source_files_properties(${abs} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
  # A file that is gone (renamed, removed) is reported; one that this configuration does not
  # build (a test when BUILD_TESTING is off) is not.
  foreach(rel IN LISTS PVO_UNITY_ALONE)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${rel})
      message(WARNING "cmake/unity.cmake names ${rel}, which is not in the tree")
    endif()
  endforeach()
endfunction()

if(PVO_UNITY_BUILD)
  _pvo_unity_alone()
endif()
