/// <reference path="Container.ts" />
/// <reference path="Tab.ts" />
namespace Marrowlume {
    export class TabBar extends Container {
        private tabs: Tab[] = [];

        setTabs(tabs: Tab[]): void {
            this.tabs = tabs.slice();
            this.setTextAlignment("center");
            for (const tab of this.tabs) {
                this.appendChild(tab);
            }
        }

        activate(tab: Tab): void {
            for (const other of this.tabs) {
                if (other !== tab) {
                    other.deactivate();
                }
            }
            tab.activate();
        }
    }
}
